// The desktop-entry reader on arbitrary files and locales, as any package or
// user may install them, and WM_CLASS as any X client may set it.
// Input: the locale up to the first newline, then the file's text.

#include "FuzzCheck.h"

#include <DesktopEntries.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view locale = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view text = newline == std::string_view::npos ? input : input.substr(newline + 1);

    const auto entry = rovelin::parseDesktopEntry(text, "org.example.Fuzz", locale);
    if (entry) {
        // An entry always has a name to show, and keeps the id it was given.
        ROVELIN_FUZZ_CHECK(!entry->name.empty());
        ROVELIN_FUZZ_CHECK(entry->id == "org.example.Fuzz");
        ROVELIN_FUZZ_CHECK(rovelin::isApplicationEntry(*entry) == (entry->isApplication && !entry->hidden));
    }
    for (const std::string& candidate : rovelin::localeCandidates(locale)) ROVELIN_FUZZ_CHECK(!candidate.empty());

    // The same bytes as a WM_CLASS property, and its match among one entry.
    rovelin::WindowIdentity window;
    rovelin::parseWmClass(input, window);
    if (entry) {
        const rovelin::DesktopEntry* match = rovelin::matchWindowClass(std::span(&*entry, 1), window.wmInstance,
                                                                       window.wmClass);
        ROVELIN_FUZZ_CHECK(match == nullptr || match == &*entry);
    }
    return 0;
}
