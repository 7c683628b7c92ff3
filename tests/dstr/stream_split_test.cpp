/*
 * Checks the splitting of a DStream into pieces that are handed to a visitor as they are found.
 * Unlike a string, a stream is used up as it is read, so the tests look at the position it is left
 * in as well as at the pieces. Source ties a stream to a scripted in-memory reader that logs the
 * sizes asked of it, Visits records the pieces and can answer or read from the stream in the
 * middle of a split, and rest() drains what remains. A plain model gives the expected pieces for
 * random input, and a sweep over failing allocations accounts for each byte of the source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_testing.h"
#include "literal_view.h"
#include "dstream.h"
#include "dstrlist.h"
#include "test_reader.h"

using dovo_test::AllocFail;
using dovo_test::DStrPtr;
using dovo_test::for_each_alloc_failure;
using dovo_test::lit;
using dovo_test::make;
using dovo_test::pattern;
using dovo_test::str;
using dovo_test::TestReader;
using dovo_test::valid;
using dovo_test::view;

namespace {

using Piece = std::pair<int32_t, std::string>;  // offset, bytes
using Pieces = std::vector<Piece>;
using Counts = std::vector<size_t>;

// Each piece is copied to a string during the visit, because its offset alone would not let the
// test look the bytes up in the stream later.
struct Visits {
    Pieces seen;
    std::vector<int> answers;   // in turn; 0 once they run out
    DStream *stream = nullptr;  // read from at the first visit, when take > 0
    int32_t take = 0;
    std::vector<std::string> taken;

    static int visit(void *parm, int32_t offset, const DStr *piece)
    {
        auto *v = static_cast<Visits *>(parm);
        EXPECT_TRUE(valid(piece));
        size_t n = v->seen.size();
        v->seen.emplace_back(offset, str(piece));
        // Reads once, at the first piece, with that piece already recorded.
        if (v->take > 0 && n == 0) {
            DStrPtr got = make("");
            dstream_read(got.get(), v->stream, v->take);
            v->taken.push_back(str(got.get()));
        }
        return n < v->answers.size() ? v->answers[n] : 0;
    }
};

// A stream over a test reader, closed at the end of the test.
struct Source {
    // Declared before stream because members are initialised in this order and dstream_open is
    // given the reader's address. On the way out the destructor body closes the stream while the
    // reader still exists.
    TestReader reader;
    DStream *stream;
    explicit Source(std::string bytes)
        : reader(std::move(bytes)), stream(dstream_open(TestReader::read, &reader))
    {
    }
    ~Source() { dstream_close(stream); }
    // A copy would close the same stream a second time, and its stream would still point at the
    // first object's reader.
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // What the stream still holds: buffered bytes, then the reader's.
    std::string rest()
    {
        // Reads up to 100 bytes at a time until a read no longer succeeds. This empties the
        // stream, so it comes after the other checks on it.
        std::string out;
        DStrPtr s = make("");
        while (dstream_read(s.get(), stream, 100) == DSTR_OK)
            out += str(s.get());
        return out;
    }
};

// Each call splits a fresh stream from its beginning; the pieces returned are copies and outlive
// it.
Pieces split(const std::string &bytes, const std::string &set, int *rc = nullptr)
{
    Source src(bytes);
    DStr sv = view(set);
    Visits v;
    int r = dstream_split_set_each(src.stream, &sv, Visits::visit, &v);
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, DSTR_OK);
    return v.seen;
}

// The stream's pieces written plainly: every separator ends a piece and
// the rest after the last one is the last piece, empty or not.
Pieces model(const std::string &s, const std::string &seps)
{
    // For "a/b/" the loop gives (0,"a") and (2,"b") and leaves begin at 4, the size. substr allows
    // that position and returns "", so the last piece is (4,"").
    Pieces out;
    int32_t begin = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (seps.find(s[i]) != std::string::npos) {
            out.emplace_back(begin, s.substr(static_cast<size_t>(begin), i - static_cast<size_t>(begin)));
            begin = static_cast<int32_t>(i) + 1;
        }
    }
    out.emplace_back(begin, s.substr(static_cast<size_t>(begin)));
    return out;
}

}  // namespace

TEST(StreamSplit, PiecesIncludingAnEmptyLastOne)
{
    // The string splitters drop an empty rest after the last separator; the stream splitter
    // reports it, so "a/b/" has three pieces here and "//" has three empty ones.
    EXPECT_EQ(split("a/b/", "/"), Pieces({{0, "a"}, {2, "b"}, {4, ""}}));
    EXPECT_EQ(split("a/b/", "/,"), Pieces({{0, "a"}, {2, "b"}, {4, ""}}));
    EXPECT_EQ(split("", "/"), Pieces({{0, ""}}));
    EXPECT_EQ(split("//", "/"), Pieces({{0, ""}, {1, ""}, {2, ""}}));
    EXPECT_EQ(split("a,b;c", ";,"), Pieces({{0, "a"}, {2, "b"}, {4, "c"}}));
    EXPECT_EQ(split(std::string("x\0y", 3), std::string("\0", 1)), Pieces({{0, "x"}, {2, "y"}}));
    // An empty set: the whole stream once, at offset 0.
    EXPECT_EQ(split("a/b/c", ""), Pieces({{0, "a/b/c"}}));
    EXPECT_EQ(split("", ""), Pieces({{0, ""}}));
}

TEST(StreamSplit, LongPiecesAreGatheredIn256ByteSteps)
{
    // The test relies on the pattern holding no slash, so that all 600 bytes form one piece longer
    // than a single step.
    Source src(pattern(600));
    DStr set = lit("/");
    Visits v;
    EXPECT_EQ(dstream_split_set_each(src.stream, &set, Visits::visit, &v), DSTR_OK);
    ASSERT_EQ(v.seen.size(), 1u);
    EXPECT_EQ(v.seen[0], Piece(0, pattern(600)));
    // 256, 256, then 88 of 256 and the missing 168, then the end.
    EXPECT_EQ(src.reader.asked, Counts({256, 256, 256, 168, 256}));
    // The last of the five requests brought nothing, which is how the split learns that the stream
    // has ended.
    EXPECT_EQ(dstream_eof(src.stream), 1);

    Source whole(pattern(600));
    DStr empty = lit("");
    Visits w;
    EXPECT_EQ(dstream_split_set_each(whole.stream, &empty, Visits::visit, &w), DSTR_OK);
    EXPECT_EQ(w.seen, Pieces({{0, pattern(600)}}));
}

TEST(StreamSplit, VisitorReadsFromTheStreamAfterTheSeparator)
{
    Source src("a/xyzb/c");
    DStr set = lit("/");
    Visits v;
    v.stream = src.stream;
    // The first visit takes "xyz" out of the stream, so the split goes on at "b". Its offset is 2,
    // right after "a/", though the byte stands at 5 in the source; "c" is likewise 4 and not 7.
    v.take = 3;
    EXPECT_EQ(dstream_split_set_each(src.stream, &set, Visits::visit, &v), DSTR_OK);
    EXPECT_EQ(v.taken, std::vector<std::string>({"xyz"}));
    // Offsets count only what the split handed out.
    EXPECT_EQ(v.seen, Pieces({{0, "a"}, {2, "b"}, {4, "c"}}));
}

TEST(StreamSplit, StoppingLeavesTheStreamAfterTheSeparator)
{
    Source src("head\nbody/more/rest");
    DStr set = lit("\n/");
    Visits v;
    // The 3 lets the split go on and the -9 stops it at "body". The slash after "body" has been
    // consumed by then, so the stream goes on with "more/rest".
    v.answers = {3, -9};
    EXPECT_EQ(dstream_split_set_each(src.stream, &set, Visits::visit, &v), -9);
    EXPECT_EQ(v.seen, Pieces({{0, "head"}, {5, "body"}}));
    EXPECT_EQ(src.rest(), "more/rest");

    // A positive answer at the last piece is DSTR_OK, a negative one the result.
    for (int answer : {7, 0, -4}) {
        // No separator occurs, so the only piece is also the last one and its answer decides the
        // result.
        Source last("a");
        Visits w;
        w.answers = {answer};
        EXPECT_EQ(dstream_split_set_each(last.stream, &set, Visits::visit, &w), answer > 0 ? DSTR_OK : answer);
        // With the empty set the slash is ordinary content and the whole stream is the single
        // piece.
        Source whole("a/b");
        DStr empty = lit("");
        Visits x;
        x.answers = {answer};
        EXPECT_EQ(dstream_split_set_each(whole.stream, &empty, Visits::visit, &x), answer > 0 ? DSTR_OK : answer);
    }
}

TEST(StreamSplit, ShortBlocksAndSmallChunks)
{
    Source src("ab/cd/efgh/ij");
    src.reader.script = {1, 2, 0, 3, 1};  // a 0 amid a step does not end the split
    // A chunk of 3 limits each request to the reader, as the loop at the end checks, so "efgh" has
    // to be put together from more than one read.
    dstream_chunk_size(src.stream, 3);
    DStr set = lit("/");
    Visits v;
    EXPECT_EQ(dstream_split_set_each(src.stream, &set, Visits::visit, &v), DSTR_OK);
    EXPECT_EQ(v.seen, Pieces({{0, "ab"}, {3, "cd"}, {6, "efgh"}, {11, "ij"}}));
    for (size_t n : src.reader.asked)
        EXPECT_LE(n, 3u);
}

TEST(StreamSplit, InvalidArgumentsVisitNothing)
{
    Source src("a/b");
    DStr set = lit("/");
    DStr negative = lit("");
    negative.length = -1;
    DStr nodata = lit("/");
    nodata.data = nullptr;
    Visits v;
    EXPECT_EQ(dstream_split_set_each(src.stream, &set, nullptr, &v), DSTR_ERR);
    EXPECT_EQ(dstream_split_set_each(nullptr, &set, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstream_split_set_each(src.stream, nullptr, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstream_split_set_each(src.stream, &negative, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstream_split_set_each(src.stream, &nodata, Visits::visit, &v), DSTR_ERR);
    // A copy of the stream record, marked closed by its missing read function. The original keeps
    // its own and is the one Source closes.
    DStream closed = *src.stream;
    closed.read_fn = nullptr;
    EXPECT_EQ(dstream_split_set_each(&closed, &set, Visits::visit, &v), DSTR_ERR);
    EXPECT_TRUE(v.seen.empty());
    // The refusals come before any read, so the source has lost nothing.
    EXPECT_TRUE(src.reader.asked.empty());
}

TEST(StreamSplit, RandomStreamsAgreeWithThePlainModel)
{
    std::mt19937 rng(424242);
    const std::string alphabet("ab/;\0", 5);
    for (int round = 0; round < 300; round++) {
        std::string bytes;
        // Every tenth round may reach 1499 bytes, enough to pass the 256-byte step several times;
        // the others stay below 60.
        size_t len = rng() % (round % 10 == 0 ? 1500 : 60);
        // The first 90 of each 97 positions take only a or b and the last 7 the whole alphabet,
        // which keeps separators far apart and pieces long.
        for (size_t i = 0; i < len; i++)
            bytes += alphabet[rng() % (i % 97 < 90 ? 2 : alphabet.size())];
        Source src(bytes);
        // Chunks of 1 to 300 bytes fall on both sides of the 256-byte step, and the scripted
        // blocks add sizes unrelated to either.
        dstream_chunk_size(src.stream, 1 + static_cast<int32_t>(rng() % 300));
        for (int i = 0; i < 8; i++)
            src.reader.script.push_back(1 + static_cast<long>(rng() % 400));
        // Alternates between a single separator and a pair that includes the zero byte.
        const std::string seps = round % 2 ? "/" : std::string(";\0", 2);
        DStr set = view(seps);
        Visits v;
        EXPECT_EQ(dstream_split_set_each(src.stream, &set, Visits::visit, &v), DSTR_OK);
        EXPECT_EQ(v.seen, model(bytes, seps)) << "round " << round;
        EXPECT_EQ(dstream_eof(src.stream), 1);
    }
}

// Whichever allocation fails, the pieces visited are the source's bytes in
// order, and what the split did not hand out is still in the stream.
TEST(StreamSplit, NoByteIsLostAtAnyFailurePoint)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string bytes;
    // The piece lengths are 0, 61, 122, 183, 244, 5, 66, 127 and 188: an empty one first, then
    // long and short mixed.
    for (int i = 0; i < 9; i++)
        bytes += pattern(static_cast<size_t>(i * 61 % 300)) + "/";
    bytes += "end";
    long points = for_each_alloc_failure([&](long nth) {
        // A new stream for each failure point, opened before the failure is armed so that opening
        // it is not what fails.
        Source src(bytes);
        src.reader.script = {100, 7};
        DStr set = lit("/;");
        Visits v;
        int rc;
        bool fired;
        {
            // The failure lasts only for the split. The checks below allocate too, so fired() is
            // read before this scope ends.
            AllocFail fail(nth);
            rc = dstream_split_set_each(src.stream, &set, Visits::visit, &v);
            fired = fail.fired();
        }
        // Where the next piece must start. A piece of 0 bytes at 0 moves it to 1, and one of 61
        // bytes at 1 moves it to 63, the separator included.
        size_t end = 0;
        for (const Piece &p : v.seen) {
            EXPECT_EQ(static_cast<size_t>(p.first), end) << nth;
            EXPECT_EQ(bytes.substr(end, p.second.size()), p.second) << nth;
            end = static_cast<size_t>(p.first) + p.second.size() + 1;
        }
        // After a complete split end would be one past the size, where substr throws. If nothing
        // was visited it stays 0 and the whole source must still be in the stream.
        if (!v.seen.empty())
            end--;  // the last piece ends without a separator
        EXPECT_EQ(src.rest(), bytes.substr(end)) << "failure at allocation " << nth;
        // After a failure the result and the places of the cuts are left open, and only the bytes
        // are accounted for.
        if (!fired) {
            EXPECT_EQ(rc, DSTR_OK);
            EXPECT_EQ(v.seen, model(bytes, "/"));
        }
        return fired;
    });
    // Guards against a sweep that passes because it met hardly any allocations.
    EXPECT_GT(points, 3);
}
