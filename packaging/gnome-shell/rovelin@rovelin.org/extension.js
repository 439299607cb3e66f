// Rovelin's GNOME Shell extension: tells Rovelin, over the session bus, which
// application has the focus and which monitor the pointer is on. A Wayland
// client sees neither, and Rovelin needs both: the first for its app
// exclusions, the second for the frame rate of its glide. It sends only while
// Rovelin runs, and only changes. This is the variant for GNOME 45 and later
// (a module, GNOME 45 to 51); rovelin-gnome42@rovelin.org is the same for GNOME
// 42 to 44.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';

import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const BUS_NAME = 'org.rovelin.Rovelin';
const OBJECT_PATH = '/org/rovelin/Workspace';
const INTERFACE = 'org.rovelin.Workspace1';

// The desktop-entry id of the focused window's application ("org.gnome.Nautilus.desktop"),
// else what the window says of itself; "" for no focused window.
// Each call is looked for before it is made: what a later Shell drops leaves
// the next one to answer.
function appIdOf(window) {
    if (!window)
        return '';
    const tracker = Shell.WindowTracker.get_default();
    const app = typeof tracker?.get_window_app === 'function' ? tracker.get_window_app(window) : null;
    const id = app ? app.get_id() : null;
    if (id && !id.startsWith('window:'))
        return id;
    for (const own of ['get_gtk_application_id', 'get_wm_class']) {
        const said = typeof window[own] === 'function' ? window[own]() : null;
        if (said)
            return said;
    }
    return '';
}

// Mutter hands out the cursor tracker from the backend since 48 and from the
// display before (gone in 48); without either only the focus is told.
function cursorTracker() {
    if (typeof global.backend?.get_cursor_tracker === 'function')
        return global.backend.get_cursor_tracker();
    if (typeof Meta.CursorTracker.get_for_display === 'function')
        return Meta.CursorTracker.get_for_display(global.display);
    return null;
}

export default class RovelinExtension extends Extension {
    enable() {
        // Looked up first: nothing is connected yet should it throw.
        this._cursor = cursorTracker();
        this._rovelinThere = false;
        this._lastApp = null;
        this._lastMonitor = null;
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameWatcherFlags.NONE,
            () => {
                // Rovelin (re)started: it knows nothing yet.
                this._rovelinThere = true;
                this._lastApp = null;
                this._lastMonitor = null;
                this._sendFocus();
                this._sendPointer();
            },
            () => {
                this._rovelinThere = false;
            });
        this._focusId = global.display.connect('notify::focus-window', () => this._sendFocus());
        if (this._cursor)
            this._cursorId = this._cursor.connect('position-invalidated', () => this._sendPointer());
    }

    disable() {
        if (this._watch) {
            Gio.bus_unwatch_name(this._watch);
            this._watch = 0;
        }
        if (this._focusId) {
            global.display.disconnect(this._focusId);
            this._focusId = 0;
        }
        if (this._cursor && this._cursorId)
            this._cursor.disconnect(this._cursorId);
        this._cursor = null;
        this._cursorId = 0;
        this._rovelinThere = false;
    }

    _call(method, signature, values) {
        Gio.DBus.session.call(BUS_NAME, OBJECT_PATH, INTERFACE, method,
            new GLib.Variant(signature, values), null, Gio.DBusCallFlags.NO_AUTO_START, 1000, null, null);
    }

    _sendFocus() {
        if (!this._rovelinThere)
            return;
        const id = appIdOf(global.display.get_focus_window());
        if (id === this._lastApp)
            return;
        this._lastApp = id;
        this._call('Activated', '(s)', [id]);
    }

    _sendPointer() {
        if (!this._rovelinThere)
            return;
        if (typeof global.display.get_current_monitor !== 'function')
            return;
        const index = global.display.get_current_monitor();
        if (index < 0)
            return;
        const g = global.display.get_monitor_geometry(index);
        const key = `${g.x},${g.y} ${g.width}x${g.height}`;
        // The pointer moves far more often than it changes monitor.
        if (key === this._lastMonitor)
            return;
        this._lastMonitor = key;
        this._call('PointerScreen', '(siiii)', ['', g.x, g.y, g.width, g.height]);
    }
}
