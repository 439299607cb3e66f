// Runs Rovelin's KWin script or GNOME Shell extension outside its host, with
// stand-ins for the host's objects, drives a scripted session through it and
// prints every D-Bus call it makes as one JSON array per line:
// ["Activated", "org.example.Notes"], ["PointerScreen", "DP-1", 0, 0, 1920, 1080].
//
//   node desktop-helpers-harness.js kwin6|kwin5 <rovelin-workspace.js>
//   node desktop-helpers-harness.js gnome43|gnome45|gnome48|gnome51 <extension.js>
//
// The stand-ins offer what that host offers and nothing more: GNOME 43 loads
// a script with `imports` and has no cursor tracker on its backend; 45 loads a
// module, still without it; 48 has it and lacks the display's, and so do 49
// to 51 (mutter 51's typelib and the Shell's own code use the same calls).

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
    // What each offers of its screens' changes (5.27 has no screensChanged).
    if (plasma6) workspace.screensChanged = signal();
    else Object.assign(workspace, { numberScreensChanged: signal(), screenResized: signal() });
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
    // A second window of the same app, another app, no window, small moves,
    // another screen. KWin deactivates the old window just before it
    // activates the new one.
    activated.emit(null);
    activated.emit(notesAgain);
    activated.emit(null);
    activated.emit(xterm);
    activated.emit(null);
    for (const x of [20, 30, 2000, 2100, 100]) {
        workspace.cursorPos = { x, y: 10 };
        workspace.cursorPosChanged.emit();
    }
}

function runGnome(major) {
    let focus = null;
    let monitor = 0;
    let nameAppeared = null;
    const display = { connect: (name, f) => { if (name === 'notify::focus-window') display.focusChanged = f; return 1; },
                      disconnect: () => {}, get_focus_window: () => focus, get_current_monitor: () => monitor,
                      get_monitor_geometry: (i) => screens[i].geometry };
    const cursor = { connect: (name, f) => { if (name === 'position-invalidated') cursor.moved = f; return 1; },
                     disconnect: () => {} };
    const global = { display, backend: {} };
    const Meta = { CursorTracker: {} };
    if (major >= 48) global.backend.get_cursor_tracker = () => cursor;
    else Meta.CursorTracker.get_for_display = (d) => { if (d !== display) throw new Error('not the display'); return cursor; };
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
    let extension;
    if (major < 45) {
        // The legacy importer runs a script; `imports` and `init` are its ways in and out.
        if (/^\s*(import|export)\b/m.test(source)) throw new Error('GNOME ' + major + ' cannot load a module');
        const imports = { gi: { Gio, GLib, Meta, Shell } };
        const init = new Function('imports', 'global', source + '\nreturn init;')(imports, global);
        extension = init({ uuid: 'rovelin-gnome42@rovelin.org' });
    } else {
        class Extension {}
        const modules = { 'gi://Gio': Gio, 'gi://GLib': GLib, 'gi://Meta': Meta, 'gi://Shell': Shell,
                          'resource:///org/gnome/shell/extensions/extension.js': { Extension } };
        const names = [];
        const values = [];
        const body = source.replace(/^import (\{?\s*\w+\s*\}?) from '([^']+)';$/gm, (line, name, from) => {
            if (!(from in modules)) throw new Error('GNOME ' + major + ' has no ' + from);
            names.push(name.replace(/[{}\s]/g, ''));
            values.push(name.startsWith('{') ? modules[from][names[names.length - 1]] : modules[from]);
            return '';
        }).replace('export default class', 'return class');
        if (/^\s*import\b/m.test(body)) throw new Error('an import the harness does not know');
        const ExtensionClass = new Function(...names, 'global', body)(...values, global);
        extension = new ExtensionClass();
    }
    const window = (key, gtk, wmClass) => ({ key, get_gtk_application_id: () => gtk, get_wm_class: () => wmClass });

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
else if (/^gnome\d+$/.test(kind)) runGnome(Number(kind.slice(5)));
else throw new Error('kind: kwin6, kwin5 or gnome<major>');
