// Rovelin's KWin script: tells Rovelin which application is in front and
// which screen the cursor is on, so that app exclusions and the glide's frame
// rate work on Plasma (Wayland), where a client sees neither. Rovelin loads it
// over D-Bus when it starts and unloads it when it quits. Works with the
// scripting API of Plasma 5.27 (clients) and Plasma 6 (windows), told apart
// by what the workspace offers. KWin deactivates the old window just before
// it activates the new one; Rovelin takes that empty report for no switch.

const service = "org.rovelin.Rovelin";
const path = "/org/rovelin/Workspace";
const iface = "org.rovelin.Workspace1";

// The desktop-entry id where the window names one, else its window class.
function appIdOf(window) {
    if (!window) return "";
    const entry = window.desktopFileName ? String(window.desktopFileName) : "";
    if (entry !== "") return entry;
    return window.resourceClass ? String(window.resourceClass) : "";
}

function reportActivated(window) {
    callDBus(service, path, iface, "Activated", appIdOf(window));
}

// Plasma 6 gives an output object, Plasma 5 a screen number.
function screenUnderCursor() {
    if (typeof workspace.screenAt !== "function" || !workspace.cursorPos) return null;
    const screen = workspace.screenAt(workspace.cursorPos);
    if (screen === null || screen === undefined) return null;
    if (typeof screen === "object") {
        const g = screen.geometry;
        return { name: String(screen.name || ""), x: g.x, y: g.y, width: g.width, height: g.height };
    }
    const g = workspace.clientArea(KWin.ScreenArea, screen, workspace.currentDesktop);
    return { name: "", x: g.x, y: g.y, width: g.width, height: g.height };
}

let lastScreen = "";
function reportScreen() {
    const s = screenUnderCursor();
    if (!s) return;
    // Only a change of screen is news: the cursor moves far more often.
    const key = s.name + "@" + s.x + "," + s.y + " " + s.width + "x" + s.height;
    if (key === lastScreen) return;
    lastScreen = key;
    callDBus(service, path, iface, "PointerScreen", s.name, s.x, s.y, s.width, s.height);
}

if (workspace.windowActivated) {
    workspace.windowActivated.connect(reportActivated);
    reportActivated(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(reportActivated);
    reportActivated(workspace.activeClient);
}
// Plasma 6 says screensChanged; 5.27 numberScreensChanged and screenResized.
function screensChanged() { lastScreen = ""; reportScreen(); }
if (workspace.cursorPosChanged) workspace.cursorPosChanged.connect(reportScreen);
for (const name of ["screensChanged", "numberScreensChanged", "screenResized"]) {
    if (workspace[name]) workspace[name].connect(screensChanged);
}
reportScreen();
