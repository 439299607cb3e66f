// The input service's policies as pure functions of plain facts and a
// virtual clock: when the app tries again, who gets in, how much a client is
// read, what reaches the journal, how often devices are rescanned, which
// seat a device is on, and where a ready key of the service's epoll goes.

#include "Admission.h"
#include "DeviceSeat.h"
#include "LogLimiter.h"
#include "LoopKeys.h"
#include "ReadBudget.h"
#include "ReconnectPolicy.h"
#include "StatusCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace rovelin {
namespace {

// Times are nanoseconds on a clock that the tests set by hand, so nothing here sleeps.
constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t s = 1'000 * ms;

TEST(ReconnectPolicy, TheWaitDoublesFromAQuarterSecondToAMinute) {
    // The wait is 250 ms × 2^(failures - 1): the 8th failure gives 250 × 128 = 32 000 ms. The 9th
    // would give 64 s and is held to 60 s. The row with 1000 guards against a shift or product
    // that overflows for large counts.
    const std::vector<std::pair<unsigned, std::uint64_t>> rows = {
        {1, 250 * ms}, {2, 500 * ms}, {3, 1 * s}, {4, 2 * s}, {5, 4 * s}, {8, 32 * s}, {9, 60 * s}, {10, 60 * s},
        {1000, 60 * s}};
    for (const auto& [failures, wait] : rows) EXPECT_EQ(ReconnectPolicy::backoff(failures), wait) << failures;
}

// One event in the life of the policy. result matters for outcome steps only; a seat or attempt
// step leaves it at {}.
struct Step {
    const char* what;
    enum { outcome, seat, attempt } kind;
    ConnectOutcome result = ConnectOutcome::lost;
    std::uint64_t at = 0;
    // std::nullopt means that no try is scheduled, either because one is under way or because the
    // client is welcome.
    std::optional<std::uint64_t> next; // expected nextAttempt() after the step
};

TEST(ReconnectPolicy, EveryFailureIsTriedAgainAndAWelcomeStopsTrying) {
    // Each wait counts from the time the failure is reported, not from the start of the try: no
    // answer at 1750 ms is the third failure and gives 1750 + 1000 = 2750 ms. A welcome and a seat
    // change both set the count back, so the next failure waits 250 ms again. A refused version
    // skips the doubling and waits the full 60 s, from 20 s to 80 s.
    const std::vector<Step> steps = {
        {"not running at launch", Step::outcome, ConnectOutcome::unreachable, 0, 250 * ms},
        {"the try starts", Step::attempt, {}, 250 * ms, std::nullopt},
        {"still nothing listens", Step::outcome, ConnectOutcome::unreachable, 250 * ms, 750 * ms},
        {"the try starts", Step::attempt, {}, 750 * ms, std::nullopt},
        {"no answer within the handshake", Step::outcome, ConnectOutcome::notAnswering, 1750 * ms, 2750 * ms},
        {"the try starts", Step::attempt, {}, 2750 * ms, std::nullopt},
        {"busy: a squatter holds the place", Step::outcome, ConnectOutcome::refusedBusy, 2750 * ms, 4750 * ms},
        {"the try starts", Step::attempt, {}, 4750 * ms, std::nullopt},
        {"welcomed", Step::outcome, ConnectOutcome::welcomed, 4750 * ms, std::nullopt},
        {"lost: the service restarts", Step::outcome, ConnectOutcome::lost, 10 * s, 10 * s + 250 * ms},
        {"the try starts", Step::attempt, {}, 10 * s + 250 * ms, std::nullopt},
        {"not the active session", Step::outcome, ConnectOutcome::refusedNotActive, 10 * s + 250 * ms, 10 * s + 750 * ms},
        {"the seat changes hands: at once", Step::seat, {}, 10 * s + 300 * ms, 10 * s + 300 * ms},
        {"the try starts", Step::attempt, {}, 10 * s + 300 * ms, std::nullopt},
        {"refused again: the wait starts over", Step::outcome, ConnectOutcome::refusedNotActive, 10 * s + 300 * ms,
         10 * s + 550 * ms},
        {"another version: the longest wait", Step::outcome, ConnectOutcome::refusedVersion, 20 * s, 80 * s},
    };
    ReconnectPolicy policy;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::outcome: policy.outcome(step.result, step.at); break;
        case Step::seat: policy.seatChanged(step.at); break;
        case Step::attempt:
            // The try must be due at exactly the time the step before it announced. attempting()
            // then clears that time, so the same try is not started twice.
            EXPECT_TRUE(policy.due(step.at)) << step.what;
            policy.attempting();
            break;
        }
        EXPECT_EQ(policy.nextAttempt(), step.next) << step.what;
    }
}

TEST(ReconnectPolicy, AFullBacklogIsTriedAgainSoonForASecondThenBacksOff) {
    ReconnectPolicy policy;
    std::uint64_t now = 0;
    const unsigned quick = ReconnectPolicy::queueFullQuickRetries;
    // Each full backlog within the allowance asks for the same short wait, without doubling.
    for (unsigned i = 0; i < quick; ++i) {
        policy.outcome(ConnectOutcome::queueFull, now);
        ASSERT_EQ(policy.nextAttempt(), now + ReconnectPolicy::queueFullRetryNanoseconds) << i;
        now += ReconnectPolicy::queueFullRetryNanoseconds;
        policy.attempting();
    }
    EXPECT_LE(quick * ReconnectPolicy::queueFullRetryNanoseconds, 1 * s);
    // The quick tries were not counted as failures; otherwise the first real wait below would be
    // longer than 250 ms.
    EXPECT_EQ(policy.failures(), 0u);
    // Still full after a second: a failure like any other, and the wait grows.
    policy.outcome(ConnectOutcome::queueFull, now);
    EXPECT_EQ(policy.nextAttempt(), now + 250 * ms);
    policy.outcome(ConnectOutcome::queueFull, now);
    EXPECT_EQ(policy.nextAttempt(), now + 500 * ms);
    // A welcome, or the seat changing hands, gives the quick tries back.
    policy.outcome(ConnectOutcome::welcomed, now);
    policy.outcome(ConnectOutcome::queueFull, now);
    EXPECT_EQ(policy.nextAttempt(), now + ReconnectPolicy::queueFullRetryNanoseconds);
    // The call before the loop already used one quick try, so the loop uses up the rest and adds
    // one counted failure. The short wait after seatChanged() can therefore only come from the
    // reset.
    for (unsigned i = 0; i < quick; ++i) policy.outcome(ConnectOutcome::queueFull, now);
    policy.seatChanged(now);
    policy.outcome(ConnectOutcome::queueFull, now);
    EXPECT_EQ(policy.nextAttempt(), now + ReconnectPolicy::queueFullRetryNanoseconds);
}

TEST(Admission, WhoGetsInByTheSeatsActiveSessions) {
    struct Row {
        const char* name;
        // In order: the seat of the caller's active session if it has one, whether it only asks
        // for status, whether a client is there already, and whether that client's session is
        // active.
        AdmissionFacts facts;
        Admission expected;
    };
    // The session comes first: without one even a status query is refused. A status query with a
    // session is answered whether or not a client is there, and takes no place. Among real
    // clients, one whose session is inactive gives way and an active one keeps the newcomer out.
    const std::vector<Row> rows = {
        {"no active session of any seat", {std::nullopt, false, false, false}, Admission::notActive},
        {"a status query without a session", {std::nullopt, true, true, true}, Admission::notActive},
        {"the first active owner", {"seat0", false, false, false}, Admission::welcome},
        {"beside an active client", {"seat0", false, true, true}, Admission::busy},
        {"after the client's session went inactive", {"seat0", false, true, false}, Admission::takeOver},
        {"a status query beside the client", {"seat0", true, true, true}, Admission::statusOnly},
        {"a status query with no client", {"seat1", true, false, false}, Admission::statusOnly},
        {"a machine without seats", {std::string(), false, false, false}, Admission::welcome},
    };
    for (const Row& row : rows) EXPECT_EQ(admit(row.facts), row.expected) << row.name;
}

TEST(Admission, ASilentConnectionIsDroppedAfterOneSecond) {
    PendingConnections pending;
    // The first argument is the descriptor that take() and expire() later refer to, the fourth
    // says whether the uid owns a seat, and the last is the time of arrival.
    EXPECT_EQ(pending.add(7, 1000, 70, true, 0), WaitVerdict::wait);
    EXPECT_EQ(pending.add(8, 1000, 80, true, 600 * ms), WaitVerdict::wait);
    // The earliest deadline of all who wait: 0 + 1 s for descriptor 7, ahead of 600 ms + 1 s for
    // descriptor 8.
    EXPECT_EQ(pending.nextDeadline(), 1 * s);
    EXPECT_TRUE(pending.expire(999 * ms).empty());
    // The deadline itself counts as expired, one millisecond before it does not. Descriptor 8 has
    // until 1.6 s and stays.
    const std::vector<PendingConnection> first = pending.expire(1 * s);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].fd, 7);
    // The second said hello in time.
    ASSERT_TRUE(pending.take(8));
    EXPECT_FALSE(pending.take(8));
    EXPECT_FALSE(pending.nextDeadline());
}

// Who may wait for its hello, by uid: seat0 is 1000's, seat1 is 1001's;
// everyone else owns no active session of a seat.
TEST(Admission, EachUidWaitsWithinItsOwnPlacesAndASeatOwnerNeverWaitsForOthers) {
    // Membership in this map is what the test passes to add() as owning a seat.
    const std::map<uid_t, std::string> seats = {{1000, "seat0"}, {1001, "seat1"}};
    struct Row {
        const char* name;
        std::vector<std::pair<uid_t, std::size_t>> waiting; // uid, how many of its connections wait
        uid_t newcomer;
        WaitVerdict expected;
    };
    const std::size_t perUid = PendingConnections::maxPerUid;
    const std::size_t others = PendingConnections::maxOthers;
    // The others' pool filled by as many uids as it takes.
    std::vector<std::pair<uid_t, std::size_t>> fullPool;
    // Gives each uid from 2000 up as many places as it may have and the last one what remains. If
    // the pool were 10 and the limit 4, that would be 4, 4 and 2. No uid goes past its own limit,
    // so a refusal beside this pool is due to the pool.
    for (std::size_t left = others, uid = 2000; left > 0; left -= std::min(left, perUid), ++uid) {
        fullPool.emplace_back(static_cast<uid_t>(uid), std::min(left, perUid));
    }
    // The same, with one place of 2000's left to another.
    std::vector<std::pair<uid_t, std::size_t>> fullPoolBut2000 = fullPool;
    // Together with one connection of 2999, added in the table, the pool is full again while 2000
    // stays one below its own limit.
    fullPoolBut2000.front().second -= 1;
    // Takes the rows by value, so the shared pool lists stay as they are for the other cases.
    auto with = [](std::vector<std::pair<uid_t, std::size_t>> rows, std::pair<uid_t, std::size_t> more) {
        rows.push_back(more);
        return rows;
    };
    // Two limits apply: one for each uid, and one for all who own no seat together. An owner is
    // held only to the first, so a full pool does not keep it out and its connections do not fill
    // the pool. The last row shows that an owner past its own limit is refused as tooManyOfUid,
    // however full the pool is.
    const std::vector<Row> rows = {
        {"the first connection of the owner", {}, 1000, WaitVerdict::wait},
        {"the first connection of another user", {}, 2000, WaitVerdict::wait},
        {"the owner's app beside its own --check", {{1000, 1}}, 1000, WaitVerdict::wait},
        {"the owner past its own places", {{1000, perUid}}, 1000, WaitVerdict::tooManyOfUid},
        {"another user past its own places", {{2000, perUid}}, 2000, WaitVerdict::tooManyOfUid},
        {"the owner beside another user's full places", {{2000, perUid}}, 1000, WaitVerdict::wait},
        {"the owner beside a full pool of others", fullPool, 1000, WaitVerdict::wait},
        {"the second seat's owner beside a full pool of others", fullPool, 1001, WaitVerdict::wait},
        {"one more user beside a full pool of others", fullPool, 2999, WaitVerdict::tooManyOthers},
        {"a user within its own places, the pool not full", with({{2000, perUid - 1}}, {2999, 1}), 2000,
         WaitVerdict::wait},
        {"a user of the full pool, within its own places", with(fullPoolBut2000, {2999, 1}), 2000,
         WaitVerdict::tooManyOthers},
        {"owners' places are not the others' pool", with({{1000, perUid}, {1001, perUid}}, {2000, perUid}), 2001,
         WaitVerdict::wait},
        {"an owner past its places beside a full pool", with(fullPool, {1000, perUid}), 1000, WaitVerdict::tooManyOfUid},
    };
    for (const Row& row : rows) {
        PendingConnections pending;
        int fd = 10;
        for (const auto& [uid, count] : row.waiting) {
            for (std::size_t i = 0; i < count; ++i) {
                // The connections that set the scene must all be accepted themselves, or the
                // verdict on the newcomer would be about another situation. Each gets a descriptor
                // of its own.
                ASSERT_EQ(pending.add(fd++, uid, 1, seats.contains(uid), 0), WaitVerdict::wait) << row.name;
            }
        }
        EXPECT_EQ(pending.add(fd, row.newcomer, 1, seats.contains(row.newcomer), 0), row.expected) << row.name;
        // Only an accepted newcomer is kept; a refused one leaves no entry behind.
        EXPECT_EQ(pending.take(fd).has_value(), row.expected == WaitVerdict::wait) << row.name;
    }
}

TEST(Admission, ASwarmsPlacesComeBackOnlyAsItsConnectionsExpire) {
    PendingConnections pending;
    // Arrivals are 100 ms apart, so their deadlines are too, and the places come back one by one.
    for (int i = 0; i < int(PendingConnections::maxPerUid); ++i) {
        EXPECT_EQ(pending.add(10 + i, 2000, 1, false, std::uint64_t(i) * 100 * ms), WaitVerdict::wait);
    }
    EXPECT_EQ(pending.add(20, 2000, 1, false, 500 * ms), WaitVerdict::tooManyOfUid);
    // At 1 s only the connection that arrived at 0 is over its time; the next one has until 1.1 s.
    EXPECT_EQ(pending.expire(1 * s).size(), 1u);
    EXPECT_EQ(pending.add(21, 2000, 1, false, 1 * s), WaitVerdict::wait);
    EXPECT_EQ(pending.add(22, 2000, 1, false, 1 * s), WaitVerdict::tooManyOfUid);
    // Back at the limit and not above it: the refused descriptors 20 and 22 were not counted.
    EXPECT_EQ(pending.waitingOf(2000), PendingConnections::maxPerUid);
}

TEST(ReadBudget, AFewATurnAndABoundedNumberASecond) {
    ReadBudget budget;
    EXPECT_EQ(budget.allowance(0), ReadBudget::messagesPerTurn);
    std::uint32_t read = 0;
    std::uint64_t now = 0;
    // Reading flat out within one second: the budget runs dry.
    while (const int allowed = budget.allowance(now)) {
        budget.spend(allowed);
        read += static_cast<std::uint32_t>(allowed);
        now += 1 * ms;
    }
    // An exact match, so the last allowance must shrink to what is left of the second when that is
    // less than a full turn.
    EXPECT_EQ(read, ReadBudget::messagesPerSecond);
    EXPECT_LT(now, 1 * s);
    // The next second brings a new budget.
    EXPECT_EQ(budget.allowance(1 * s), ReadBudget::messagesPerTurn);
}

TEST(ReadBudget, ABusyClientNeverRunsDry) {
    // A verdict per wheel report at 1000 Hz and a frame at 240 Hz.
    ReadBudget budget;
    for (std::uint64_t now = 0; now < 5 * s; now += 1 * ms) {
        ASSERT_GT(budget.allowance(now), 0) << now;
        // Two messages in every fourth millisecond and one in the others make 1000 + 250 = 1250 a
        // second, which the budget must cover.
        budget.spend(now % 4 == 0 ? 2 : 1);
    }
}

TEST(LogLimiter, OnceATopicOneLineASecond) {
    struct Row {
        const char* what;
        const char* topic;
        const char* line;
        std::uint64_t at;
        std::optional<std::string> written;
        // Calls forget() before the row, as on a change of seat, so topics already said may be
        // said again.
        bool forgetFirst = false;
    };
    // Two rules work together. A topic is not repeated with the same line, even 30 s later, and
    // such repeats are not counted: the line at 30.01 s carries no number. A new line within a
    // second of the last written one is held back instead and counted by the next, as at 32 s.
    // Being held back does not mark a topic as said, so uid 1003 is written when it comes again at
    // 40 s.
    const std::vector<Row> rows = {
        {"a refusal", "refused uid 1001", "refused uid 1001: not active", 0, "refused uid 1001: not active"},
        {"the same again at once", "refused uid 1001", "refused uid 1001: not active", 1 * ms, std::nullopt},
        {"the same much later", "refused uid 1001", "refused uid 1001: not active", 30 * s, std::nullopt},
        {"another user", "refused uid 1002", "refused uid 1002: not active", 30 * s + 10 * ms,
         "refused uid 1002: not active"},
        {"a third within the second", "refused uid 1003", "refused uid 1003: not active", 30 * s + 20 * ms,
         std::nullopt},
        {"a state change after the second: the one held back is counted", "devices", "took over 1 mice", 32 * s,
         "took over 1 mice (1 more line left out)"},
        {"the same state again", "devices", "took over 1 mice", 40 * s, std::nullopt},
        {"the one held back, later: said now", "refused uid 1003", "refused uid 1003: not active", 40 * s,
         "refused uid 1003: not active"},
        {"and then no more", "refused uid 1003", "refused uid 1003: not active", 45 * s, std::nullopt},
        {"a line of no topic", "", "client dropped", 46 * s, "client dropped"},
        {"the seat changed: the refusal is said again", "refused uid 1001", "refused uid 1001: not active", 50 * s,
         "refused uid 1001: not active", true},
    };
    LogLimiter limiter;
    for (const Row& row : rows) {
        if (row.forgetFirst) limiter.forget();
        EXPECT_EQ(limiter.admit(row.topic, row.line, row.at), row.written) << row.what;
    }
}

TEST(LogLimiter, AFloodOfRefusalsIsALineASecondAtMost) {
    LogLimiter limiter;
    int written = 0;
    // 60 000 connects of changing users in 20 s.
    for (std::uint64_t i = 0; i < 60'000; ++i) {
        // 50 topics in turn, so saying each topic once would still allow 50 lines; only the limit
        // by time brings it down.
        const std::string topic = "refused uid " + std::to_string(1000 + i % 50);
        if (limiter.admit(topic, topic + ": busy", i * 20 * s / 60'000)) ++written;
    }
    // Lines at least 1 s apart between 0 and just under 20 s number at most 20, so 21 leaves one
    // to spare.
    EXPECT_LE(written, 21);
}

TEST(LogLimiter, TheLastLineHeldBackIsSaidWhenItsSecondIsOver) {
    LogLimiter limiter;
    EXPECT_EQ(limiter.admit("", "client uid 1000 connected", 10 * s), "client uid 1000 connected");
    EXPECT_EQ(limiter.admit("uinput", "cannot write to /dev/uinput", 10 * s + 2 * ms), std::nullopt);
    EXPECT_EQ(limiter.admit("devices", "took over 2 mice", 10 * s + 3 * ms), std::nullopt);
    // One second after the last written line, not after the lines held back.
    EXPECT_EQ(limiter.nextDue(), 11 * s);
    EXPECT_EQ(limiter.due(11 * s - 1), std::nullopt) << "not within the second";
    // Only the newest held line is kept as text; the uinput line before it survives as the count
    // of 1.
    EXPECT_EQ(limiter.due(11 * s), "took over 2 mice (1 more line left out)") << "the newest state, the rest counted";
    EXPECT_EQ(limiter.due(20 * s), std::nullopt) << "said once";
    EXPECT_EQ(limiter.nextDue(), std::nullopt);
    // Saying a line through due() marks its topic as said, just as admit() does.
    EXPECT_EQ(limiter.admit("devices", "took over 2 mice", 30 * s), std::nullopt) << "said, so not again";

    // A line said after the second counts the one held back, which is then not said.
    EXPECT_EQ(limiter.admit("", "client dropped", 40 * s), "client dropped");
    EXPECT_EQ(limiter.admit("devices", "released every device", 40 * s + 1 * ms), std::nullopt);
    // At 41.5 s the second has passed without a call to due(), so this line is written itself and
    // takes the held one into its count.
    EXPECT_EQ(limiter.admit("", "client uid 1001 connected", 41 * s + 500 * ms),
              "client uid 1001 connected (1 more line left out)");
    // The held line was settled by that count, so due() must not bring it up again.
    EXPECT_EQ(limiter.due(45 * s), std::nullopt);
}

TEST(LogLimiter, TheLastLineHeldBackIsSaidWhenTheServiceEndsWithinTheSecond) {
    LogLimiter limiter;
    EXPECT_EQ(limiter.admit("", "client uid 1000 connected", 10 * s), "client uid 1000 connected");
    EXPECT_EQ(limiter.admit("", "client dropped: service stopping", 10 * s + 1 * ms), std::nullopt);
    EXPECT_EQ(limiter.last(10 * s + 2 * ms), "client dropped: service stopping");
    EXPECT_EQ(limiter.last(10 * s + 3 * ms), std::nullopt) << "said once";
}

TEST(LogLimiter, AFloodWithHeldLinesSaidIsStillALineASecondAtMost) {
    LogLimiter limiter;
    int written = 0;
    for (std::uint64_t i = 0; i < 60'000; ++i) {
        const std::uint64_t now = i * 20 * s / 60'000;
        const std::string topic = "refused uid " + std::to_string(1000 + i % 50);
        if (limiter.admit(topic, topic + ": busy", now)) ++written;
        // due() and admit() share the same second: a held line said here uses it up, and the next
        // admit() has to wait. With a second of its own, each could write and the total would pass
        // 21.
        if (limiter.due(now)) ++written;
    }
    EXPECT_LE(written, 21);
}

TEST(StatusCache, DevicesAreRescannedAtMostEveryQuarterSecond) {
    StatusCache cache;
    int rescans = 0;
    // A status request every millisecond for two seconds.
    for (std::uint64_t now = 0; now < 2 * s; now += 1 * ms) rescans += cache.rebuildDue(now) ? 1 : 0;
    // 2 s hold 8 quarter seconds, and the first request counts at once: rescans at 0, 250 ms and
    // so on up to 1750 ms.
    EXPECT_EQ(rescans, 8);
    cache.invalidate();
    EXPECT_TRUE(cache.rebuildDue(2 * s)) << "a new client or session sees the devices as they are";
    // A true answer starts the quarter second anew, so the caller must really rescan when it gets
    // one.
    EXPECT_FALSE(cache.rebuildDue(2 * s + 1 * ms));
}

TEST(DeviceSeat, FromUdevsRecord) {
    struct Row {
        const char* name;
        const char* record;
        const char* seat;
    };
    // Only an E: line whose key is exactly ID_SEAT counts, so a tag with that name and ID_FOR_SEAT
    // are passed over. A missing record, property or value gives seat0, and the last line needs no
    // line break.
    const std::vector<Row> rows = {
        {"no record", "", "seat0"},
        {"no seat in it", "I:1234\nE:ID_INPUT=1\nE:ID_INPUT_MOUSE=1\nG:seat\n", "seat0"},
        {"a second seat", "I:1234\nE:ID_INPUT=1\nE:ID_SEAT=seat1\nG:seat\n", "seat1"},
        {"the last line, unterminated", "E:ID_INPUT=1\nE:ID_SEAT=seat-usb", "seat-usb"},
        {"an empty value", "E:ID_SEAT=\n", "seat0"},
        {"a tag, not a property", "G:ID_SEAT=seat9\nE:ID_FOR_SEAT=input-pci\n", "seat0"},
    };
    for (const Row& row : rows) EXPECT_EQ(seatFromUdevRecord(row.record), row.seat) << row.name;
}

TEST(LoopKeys, ARoomsTagRoutesToItsDevicesEverythingElseToTheService) {
    using loop::Kind;
    // Puts a room's tag into the bits above tagShift and leaves the rest as the device side made
    // it.
    constexpr auto tagged = [](std::uint64_t tag, std::uint64_t rest) { return (tag << loop::tagShift) | rest; };
    struct Row {
        const char* what;
        std::uint64_t key;
        std::uint8_t tag;
        std::optional<Kind> kind;
        std::uint64_t value;
    };
    // A tag other than 0 settles the route: kind stays empty and value 0, even if the lower bits
    // look like a wake key, because they belong to the room's devices. With tag 0 the kind must be
    // a known one; 0 and 6 are not and give no kind. keyOf() cuts a value to valueMask, so all 64
    // bits set cannot spill into kind or tag.
    const std::vector<Row> rows = {
        {"the stop eventfd", loop::keyOf(Kind::wake), 0, Kind::wake, 0},
        {"a room's client, by its number", loop::keyOf(Kind::client, 42), 0, Kind::client, 42},
        {"a waiting connection, by its descriptor", loop::keyOf(Kind::pending, 9), 0, Kind::pending, 9},
        {"the largest value a key holds", loop::keyOf(Kind::client, loop::valueMask), 0, Kind::client, loop::valueMask},
        {"a value past 48 bits never reaches the tag", loop::keyOf(Kind::client, ~std::uint64_t{0}), 0, Kind::client,
         loop::valueMask},
        {"a device of room 1, whatever its kind looks like", tagged(1, loop::keyOf(Kind::wake, 3)), 1, std::nullopt, 0},
        {"a device of room 255", tagged(255, 7), 255, std::nullopt, 0},
        {"no kind at all", 0, 0, std::nullopt, 0},
        {"a kind the service never watches", std::uint64_t{6} << loop::kindShift, 0, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        const loop::Route route = loop::routeOf(row.key);
        EXPECT_EQ(route.tag, row.tag) << row.what;
        EXPECT_EQ(route.kind, row.kind) << row.what;
        EXPECT_EQ(route.value, row.value) << row.what;
    }
}

TEST(LoopKeys, ARoomTakesTheLowestTagNoOtherHolds) {
    std::vector<std::uint8_t> allButLast, all;
    // Counted in an unsigned int because a uint8_t would go from 255 back to 0 and the loop would
    // never end.
    for (unsigned tag = 1; tag <= 255; ++tag) all.push_back(static_cast<std::uint8_t>(tag));
    allButLast.assign(all.begin(), all.end() - 1);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> used;
        std::optional<std::uint8_t> tag;
    };
    // Tags run from 1 to 255. The list may be unsorted: with 4, 1 and 2 in use the answer is 3. A
    // 0 in it changes nothing, and when all 255 are taken there is no tag instead of one used
    // twice.
    const std::vector<Row> rows = {
        {"the first room", {}, 1},
        {"after the rooms there are", {1, 2, 3}, 4},
        {"a gap left by a room gone", {1, 3}, 2},
        {"0 is the service's own", {0}, 1},
        {"out of order", {4, 1, 2}, 3},
        {"the last one", allButLast, 255},
        {"none left", all, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(loop::lowestFreeTag(row.used), row.tag) << row.what;
}

} // namespace
} // namespace rovelin
