#pragma once

// Decoding one line of a script: the members of its JSON object into the
// setup or a step, each checked against the format (docs/replay.md).

#include "Replay.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace rovelin::replay::lines {

// What is wrong with the line at hand, naming the member. The reader catches
// it and reports it at the line; nothing here is a hot path.
struct Fault {
    std::string message;
};

// A finite number.
double number(const nlohmann::json& v, std::string_view name);

// Throws Fault for a member that is neither in `allowed` nor in `members`;
// `where` follows the member's name in the message.
void onlyMembers(const nlohmann::json& object, std::initializer_list<std::string_view> allowed,
                 std::string_view where, std::span<const Member> members = {});

Setup parseSetup(const nlohmann::json& v);
InputEvent parseEvent(const nlohmann::json& v);
RecordedPost parsePost(const nlohmann::json& v);
Action parseAction(const nlohmann::json& v);

} // namespace rovelin::replay::lines
