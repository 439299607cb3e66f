// Runs Rovelin's KWin script or GNOME Shell extension outside its host, with
// stand-ins for the host's objects, drives a scripted session through it and
// prints every D-Bus call it makes as one JSON array per line:
// ["Activated", "org.example.Notes"], ["PointerScreen", "DP-1", 0, 0, 1920, 1080].
//
//   node desktop-helpers-harness.js kwin6|kwin5 <rovelin-workspace.js>
//   node desktop-helpers-harness.js gnome <extension.js>

'use strict';
const fs = require('fs');
const vm = require('vm');

const [kind, file] = process.argv.slice(2);
const source = fs.readFileSync(file, 'utf8');
const out = (call) => process.stdout.write(JSON.stringify(call) + '\n');

function signal() {
    const handlers = [];
    return { connect: (f) => { handlers.push(f); return handlers.length; }, disconnect: () => {},
             emit: (...a) => handlers.forEach((f) => f(...a)) };
}

const screens = [
    { name: 'DP-1', geometry: { x: 0, y: 0, width: 1920, height: 1080 } },
    { name: 'HDMI-A-1', geometry: { x: 1920, y: 0, width: 1280, height: 1024 } },
];
const screenIndexAt = (p) => screens.findIndex((s) => p.x >= s.geometry.x && p.x < s.geometry.x + s.geometry.width);

function runKWin(plasma6) {
    const notes = { desktopFileName: 'org.example.Notes', resourceClass: 'notes' };
    const notesAgain = { desktopFileName: 'org.example.Notes', resourceClass: 'notes' };
    const xterm = { desktopFileName: '', resourceClass: 'xterm' };
    const workspace = { cursorPos: { x: 10, y: 10 }, currentDesktop: 1, cursorPosChanged: signal() };
    const activated = signal();
    if (plasma6) {
        workspace.windowActivated = activated;
        workspace.activeWindow = notes;
        workspace.screenAt = (p) => screens[screenIndexAt(p)];
    } else {
        workspace.clientActivated = activated;
        workspace.activeClient = notes;
        workspace.screenAt = (p) => screenIndexAt(p);
        workspace.clientArea = (area, screen) => screens[screen].geometry;
    }
    const context = { workspace, KWin: { ScreenArea: 7 }, callDBus: (s, p, i, method, ...args) => {
        if (s !== 'org.rovelin.Rovelin' || p !== '/org/rovelin/Workspace' || i !== 'org.rovelin.Workspace1')
            throw new Error('called the wrong place: ' + [s, p, i].join(' '));
        out([method, ...args]);
    } };
    vm.runInNewContext(source, context, { filename: file });
    // A second window of the same app, another app, no window, small moves, another screen.
    activated.emit(notesAgain);
    activated.emit(xterm);
    activated.emit(null);
    for (const x of [20, 30, 2000, 2100, 100]) {
        workspace.cursorPos = { x, y: 10 };
        workspace.cursorPosChanged.emit();
    }
}

function runGnome() {
    let focus = null;
    let monitor = 0;
    let nameAppeared = null;
    const display = { connect: (name, f) => { if (name === 'notify::focus-window') display.focusChanged = f; return 1; },
                      disconnect: () => {}, get_focus_window: () => focus, get_current_monitor: () => monitor,
                      get_monitor_geometry: (i) => screens[i].geometry };
    const cursor = { connect: (name, f) => { cursor.moved = f; return 1; }, disconnect: () => {} };
    const global = { display, backend: { get_cursor_tracker: () => cursor } };
    const Gio = {
        BusType: { SESSION: 2 }, BusNameWatcherFlags: { NONE: 0 }, DBusCallFlags: { NO_AUTO_START: 1 },
        bus_watch_name: (type, name, flags, appeared) => { nameAppeared = appeared; return 1; },
        bus_unwatch_name: () => {},
        DBus: { session: { call: (bus, path, iface, method, variant) => {
            if (bus !== 'org.rovelin.Rovelin' || path !== '/org/rovelin/Workspace' || iface !== 'org.rovelin.Workspace1')
                throw new Error('called the wrong place');
            out([method, ...variant.values]);
        } } },
    };
    const GLib = { Variant: function (signature, values) { this.signature = signature; this.values = values; } };
    const apps = { 'org.example.Notes': 'org.example.Notes.desktop', xterm: 'window:7' };
    const Shell = { WindowTracker: { get_default: () => ({ get_window_app: (w) => ({ get_id: () => apps[w.key] }) }) } };
    class Extension {}
    const body = source.replace(/^import .*$/gm, '').replace('export default class', 'return class');
    const ExtensionClass = new Function('Gio', 'GLib', 'Shell', 'global', 'Extension', body)(Gio, GLib, Shell, global, Extension);
    const window = (key, gtk, wmClass) => ({ key, get_gtk_application_id: () => gtk, get_wm_class: () => wmClass });

    const extension = new ExtensionClass();
    extension.enable();
    focus = window('org.example.Notes', 'org.example.Notes', 'notes');
    display.focusChanged(); // Rovelin is not there yet: nothing is sent
    nameAppeared();         // Rovelin starts: what is now
    focus = window('org.example.Notes', 'org.example.Notes', 'notes');
    display.focusChanged(); // another window of the same app: nothing
    focus = window('xterm', null, 'XTerm');
    display.focusChanged();
    focus = null;
    display.focusChanged();
    cursor.moved();         // same monitor: nothing
    monitor = 1;
    cursor.moved();
    extension.disable();
}

if (kind === 'kwin6') runKWin(true);
else if (kind === 'kwin5') runKWin(false);
else if (kind === 'gnome') runGnome();
else throw new Error('kind: kwin6, kwin5 or gnome');
