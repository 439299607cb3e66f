// The installed-applications index with 10 000 entries: a full read (what
// the worker does at start-up), the re-read after one file changed (what it
// does per change) and the index the GUI thread asks for per window switch.

#include "DesktopEntries.h"
#include "DesktopEntryIndexer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace {

using namespace rovelin;

constexpr int entryCount = 10000;

// A data dir with 10 000 entries, 100 to a folder, made once.
const std::filesystem::path& dataDir() {
    static const std::filesystem::path dir = [] {
        char folder[] = "/tmp/rovelin-bench-entries-XXXXXX";
        const std::filesystem::path root = ::mkdtemp(folder);
        for (int i = 0; i < entryCount; ++i) {
            const std::filesystem::path sub = root / "applications" / ("group" + std::to_string(i / 100));
            std::filesystem::create_directories(sub);
            std::ofstream(sub / ("org.example.App" + std::to_string(i) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nName[de]=Anwendung " << i
                << "\nIcon=org.example.App" << i << "\nExec=app" << i << " %U\nStartupWMClass=App" << i
                << "\nCategories=Utility;\n";
        }
        return root;
    }();
    return dir;
}

void FullRead(benchmark::State& state) {
    const std::vector<std::filesystem::path> dirs{dataDir()};
    for (auto _ : state) {
        DesktopEntryScanner scanner(dirs, "de_DE.UTF-8");
        scanner.scanAll();
        benchmark::DoNotOptimize(scanner.index());
    }
}
BENCHMARK(FullRead)->Unit(benchmark::kMillisecond);

// What the GUI thread used to do on the first switch after any change.
void WholeReload(benchmark::State& state) {
    const std::vector<std::filesystem::path> dirs{dataDir()};
    for (auto _ : state) benchmark::DoNotOptimize(DesktopEntryIndex::load(dirs, "de_DE.UTF-8"));
}
BENCHMARK(WholeReload)->Unit(benchmark::kMillisecond);

void ReadAgainAfterOneChange(benchmark::State& state) {
    const std::vector<std::filesystem::path> dirs{dataDir()};
    DesktopEntryScanner scanner(dirs, "de_DE.UTF-8");
    scanner.scanAll();
    const std::filesystem::path folder = dataDir() / "applications/group42";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(folder / "org.example.App4242.desktop")
            << "[Desktop Entry]\nType=Application\nName=Renamed " << ++round << "\n";
        state.ResumeTiming();
        benchmark::DoNotOptimize(scanner.rescan(folder));
        benchmark::DoNotOptimize(scanner.index());
    }
}
BENCHMARK(ReadAgainAfterOneChange)->Unit(benchmark::kMillisecond);

void GuiThreadIndexPerSwitch(benchmark::State& state) {
    DesktopEntryIndexer indexer({dataDir()}, "", [](std::function<void()> task) { task(); },
                                [](std::function<void()> task) { task(); }, {});
    for (auto _ : state) {
        const DesktopEntryIndexer::Snapshot index = indexer.current();
        benchmark::DoNotOptimize(applicationForWindow({"", "app9999", "App9999"}, *index));
    }
}
BENCHMARK(GuiThreadIndexPerSwitch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
