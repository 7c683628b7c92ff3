/*
 * Drives the dstream calls from an in-memory reader and checks three things after each step: the
 * bytes delivered, the bytes left in the stream's buffer, and the block sizes the reader was asked
 * for. Data flows from the reader into the buffer in chunks and from there into a destination
 * string, so a test usually makes a Stream, may script its reader, and then reads in order, each
 * call depending on what the last one left buffered. The later tests make allocations fail at
 * chosen points and compare snapshots or the whole output, to show that nothing is lost or half
 * changed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_testing.h"
#include "literal_view.h"
#include "dstream.h"
#include "test_reader.h"

using dovo_test::AllocFail;
using dovo_test::DStrPtr;
using dovo_test::for_each_alloc_failure;
using dovo_test::lit;
using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::pattern;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::TestReader;
using dovo_test::valid;
using dovo_test::view;

namespace {

using Counts = std::vector<size_t>;

// A stream over a test reader, closed at the end of the test.
struct Stream {
    // Must stay declared before stream: members are initialised in this order, and dstream_open is
    // given the reader's address. The destructor's body closes the stream while the reader still
    // exists.
    TestReader reader;
    DStream *stream;

    explicit Stream(std::string source, int32_t chunk = 0)
        : reader(std::move(source)), stream(dstream_open(TestReader::read, &reader))
    {
        // A chunk of 0 leaves the stream at its default of 1024. A failed open leaves stream null,
        // which the destructor also allows for.
        if (stream != nullptr && chunk > 0)
            dstream_chunk_size(stream, chunk);
    }
    ~Stream()
    {
        if (stream != nullptr)
            dstream_close(stream);
    }
    // A copy would close the same stream a second time, and its stream would go on pointing at the
    // reader of the original.
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Looks straight at the buffer, so it neither consumes bytes nor asks the reader. It needs a
    // stream that was opened with a buffer.
    std::string buffered() const { return str(stream->buffer); }
    // Lets a Stream be passed wherever the dstream calls take a DStream pointer.
    operator DStream *() const { return stream; }
};

}  // namespace

TEST(StreamLifecycle, OpenChunkSizeEofClose)
{
    EXPECT_EQ(dstream_open(nullptr, nullptr), nullptr);
    EXPECT_EQ(dstream_close(nullptr), nullptr);
    EXPECT_EQ(dstream_eof(nullptr), DSTR_ERR);
    EXPECT_EQ(dstream_chunk_size(nullptr, 0), DSTR_ERR);

    TestReader r("abc");
    DStream *st = dstream_open(TestReader::read, &r);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->parm, &r);
    EXPECT_EQ(st->at_end, 0);
    EXPECT_TRUE(valid(st->buffer));
    EXPECT_EQ(st->buffer->length, 0);
    EXPECT_EQ(dstream_eof(st), 0);

    // The size 0 only asks. An accepted call returns the size in force before it, so setting 16
    // still answers 1024 and the next query answers 16; the refused -1 leaves 16 in place.
    EXPECT_EQ(dstream_chunk_size(st, 0), 1024);
    EXPECT_EQ(st->chunk_size, 1024);
    EXPECT_EQ(dstream_chunk_size(st, 16), 1024);
    EXPECT_EQ(dstream_chunk_size(st, 0), 16);
    EXPECT_EQ(dstream_chunk_size(st, -1), DSTR_ERR);
    EXPECT_EQ(st->chunk_size, 16);

    // Closing hands back the pointer given to dstream_open, which leaves the reader with the
    // caller.
    EXPECT_EQ(dstream_close(st), &r);
    EXPECT_TRUE(r.asked.empty());  // neither opening nor closing reads
}

TEST(StreamLifecycle, StreamWithoutBufferRefusesEverything)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    TestReader r("ab\ncd");
    DStream *st;
    {
        AllocFail fail(2);  // the record, then the buffer's record
        st = dstream_open(TestReader::read, &r);
        ASSERT_TRUE(fail.fired());
    }
    // The open still succeeds here, so callers can hold a stream whose buffer is null. Such a
    // stream has to refuse each call below and still be closable.
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->buffer, nullptr);

    // A valid destination, so that the refusals can only come from the missing buffer. The plain
    // forms must not empty it before they refuse.
    DStrPtr s = make("keep");
    Snapshot before(s.get());
    DStr set = lit(",;");
    DStr x = lit("x");
    EXPECT_EQ(dstream_eof(st), DSTR_ERR);
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_ERR);
    EXPECT_EQ(dstream_read_line_append(s.get(), st, '\n'), DSTR_ERR);
    EXPECT_EQ(dstream_read_line_set(s.get(), st, &set), DSTR_ERR);
    EXPECT_EQ(dstream_read_line_set_append(s.get(), st, &set), DSTR_ERR);
    EXPECT_EQ(dstream_read(s.get(), st, 2), DSTR_ERR);
    EXPECT_EQ(dstream_read_append(s.get(), st, 2), DSTR_ERR);
    EXPECT_EQ(dstream_unread(st, &x), DSTR_ERR);
    EXPECT_EQ(dstream_peek(s.get(), st), DSTR_ERR);
    EXPECT_EQ(Snapshot(s.get()), before);
    EXPECT_TRUE(r.asked.empty());
    EXPECT_EQ(dstream_close(st), &r);
}

TEST(StreamLifecycle, OpenFailsCleanlyWithoutMemory)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    TestReader r;
    AllocFail fail(1);
    EXPECT_EQ(dstream_open(TestReader::read, &r), nullptr);
}

TEST(StreamReadLine, LinesThenEndThenNothing)
{
    // One ask of 1024 brings all five bytes; the first line takes three and "cd" stays buffered
    // for the next call.
    Stream st("ab\ncd");
    DStrPtr s = make("old");

    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ab\n");
    EXPECT_TRUE(valid(s.get()));
    EXPECT_EQ(st.buffered(), "cd");
    EXPECT_TRUE(valid(st.stream->buffer));
    // Only five bytes arrived, yet there is room for a whole chunk and more: the buffer is sized
    // by what is asked for, not by what comes.
    EXPECT_GT(st.stream->buffer->capacity, 1025);
    EXPECT_EQ(st.reader.asked, Counts({1024}));
    EXPECT_EQ(st.reader.sizes, Counts({1}));
    EXPECT_EQ(st.stream->at_end, 0);

    // No newline follows "cd", so the reader is asked again and gives nothing. That sets at_end,
    // but the last unterminated line still counts as a success; the error comes only with the next
    // call.
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "cd");
    EXPECT_TRUE(valid(s.get()));
    EXPECT_EQ(st.reader.asked, Counts({1024, 1024}));
    EXPECT_EQ(st.stream->at_end, 1);
    EXPECT_EQ(dstream_eof(st), 1);

    // The end is not remembered: the reader is asked again.
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_ERR);
    // The failing read at the end has emptied the destination, so "cd" does not linger there as if
    // it had been read twice.
    EXPECT_EQ(s->length, 0);
    EXPECT_TRUE(valid(s.get()));
    EXPECT_EQ(st.reader.asked, Counts({1024, 1024, 1024}));
}

TEST(StreamReadLine, SmallChunksAreAskedForExactly)
{
    Stream st("abcdef", 2);
    DStrPtr s = make("");
    // The first block "ab" has no c, the second, "cd", does; the d read beyond the terminator
    // stays in the buffer.
    EXPECT_EQ(dstream_read_line(s.get(), st, 'c'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abc");
    EXPECT_EQ(st.buffered(), "d");
    EXPECT_EQ(st.reader.asked, Counts({2, 2}));

    // The buffered d comes first, the reader fills in the rest.
    EXPECT_EQ(dstream_read_line(s.get(), st, 'f'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "def");
    EXPECT_EQ(st.buffered(), "");
    // One further ask brings "ef", and the f at the very end of that block is found without asking
    // again.
    EXPECT_EQ(st.reader.asked, Counts({2, 2, 2}));
}

TEST(StreamReadLine, AnyByteValueTerminates)
{
    // A 0 would end a C string, and values from 128 up are negative where char is signed, 255
    // becoming -1. The search must compare bytes as unsigned for these to match.
    for (int term : {0, 10, 127, 128, 200, 255}) {
        std::string src = std::string("x") + static_cast<char>(term) + "y" + static_cast<char>(term);
        // A 1-byte chunk also puts the terminator at a block's end.
        for (int32_t chunk : {1, 2, 1024}) {
            Stream st(src, chunk);
            DStrPtr s = make("");
            ASSERT_EQ(dstream_read_line(s.get(), st, static_cast<unsigned char>(term)), DSTR_OK);
            EXPECT_EQ(str(s.get()), src.substr(0, 2)) << term << " chunk " << chunk;
            ASSERT_EQ(dstream_read_line(s.get(), st, static_cast<unsigned char>(term)), DSTR_OK);
            EXPECT_EQ(str(s.get()), src.substr(2)) << term << " chunk " << chunk;
            EXPECT_TRUE(valid(s.get()));
        }
    }
}

TEST(StreamReadLine, ShortBlocksAreReadOnUntilTheTerminator)
{
    Stream st("abcd\nef");
    // The reader hands out "a", "b", "cd" and "\n" in turn, 1 + 1 + 2 + 1 = 5 bytes. A block
    // shorter than asked for must not be taken for the end.
    st.reader.script = {1, 1, 2, 1};
    DStrPtr s = make("");
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abcd\n");
    EXPECT_EQ(st.reader.asked, Counts({1024, 1024, 1024, 1024}));
    EXPECT_EQ(st.stream->at_end, 0);
    // The buffer is empty now, but no read has come back with nothing, so the stream is not at its
    // end: "ef" is still in the source.
    EXPECT_EQ(dstream_eof(st), 0);
}

TEST(StreamReadLine, ReadsOnAfterTheSourceReportedItsEnd)
{
    Stream st("ab\n");
    // The first read returns nothing although three bytes are waiting, like a source that gains
    // data later. The failed line sets at_end, and the next call asks the reader all the same.
    st.reader.script = {0};
    DStrPtr s = make("");
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_ERR);
    EXPECT_EQ(dstream_eof(st), 1);
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ab\n");
    EXPECT_EQ(st.stream->at_end, 1);  // never cleared
}

TEST(StreamReadLine, LongLinesGrowTheDestination)
{
    // The line has 5000 bytes and its newline, so the pattern itself must contain no newline. With
    // chunks of 100, fifty full blocks carry the pattern and the 51st brings "\ntail", of which
    // "tail" stays buffered.
    std::string line = pattern(5000) + "\n";
    Stream st(line + "tail", 100);
    DStrPtr s = make("");
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), line);
    EXPECT_TRUE(valid(s.get()));
    EXPECT_EQ(st.buffered(), "tail");
    // The size asked for stays at the chunk size, however long the destination has grown.
    for (size_t n : st.reader.asked)
        EXPECT_EQ(n, 100u);
}

TEST(StreamReadLine, AppendFormsKeepTheContent)
{
    Stream st("ab\n");
    DStrPtr s = make("x");
    EXPECT_EQ(dstream_read_line_append(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "xab\n");

    // At the end: the append form keeps a non-empty destination and succeeds.
    s = make("x");
    EXPECT_EQ(dstream_read_line_append(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "x");
    EXPECT_TRUE(valid(s.get()));
    // At the same end as above the plain form fails, because it drops the "x" first and is left
    // with nothing to hand back.
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_ERR);
    EXPECT_EQ(s->length, 0);
    EXPECT_TRUE(valid(s.get()));
}

TEST(StreamReadLineSet, AnyMemberEndsTheLine)
{
    Stream st("a;b,c");
    DStr set = lit(",;");
    DStrPtr s = make("");
    EXPECT_EQ(dstream_read_line_set(s.get(), st, &set), DSTR_OK);
    EXPECT_EQ(str(s.get()), "a;");
    EXPECT_EQ(dstream_read_line_set(s.get(), st, &set), DSTR_OK);
    EXPECT_EQ(str(s.get()), "b,");
    // The append form adds the unterminated "c" to the "b," already there. The first ask had
    // brought all five bytes, so the second one only finds the end.
    EXPECT_EQ(dstream_read_line_set_append(s.get(), st, &set), DSTR_OK);
    EXPECT_EQ(str(s.get()), "b,c");
    EXPECT_EQ(dstream_eof(st), 1);
    EXPECT_EQ(st.reader.asked, Counts({1024, 1024}));
}

TEST(StreamReadLineSet, MembersFoundInLaterBlocks)
{
    // The sentinel after each block is the set's first byte; the member
    // found is another one.
    for (int32_t chunk : {1, 3, 7}) {
        // The ; is the eighth byte: a block of its own with chunk 1, in the middle of the third
        // block with chunk 3, and first in the second block with chunk 7. The line after it ends
        // at a real comma, the same byte as the sentinel.
        Stream st("abcdefg;hij,k", chunk);
        DStr set = lit(",;");
        DStrPtr s = make("");
        EXPECT_EQ(dstream_read_line_set(s.get(), st, &set), DSTR_OK);
        EXPECT_EQ(str(s.get()), "abcdefg;") << chunk;
        EXPECT_EQ(dstream_read_line_set(s.get(), st, &set), DSTR_OK);
        EXPECT_EQ(str(s.get()), "hij,") << chunk;
        for (size_t n : st.reader.asked)
            EXPECT_EQ(n, static_cast<size_t>(chunk));
    }
}

TEST(StreamReadLineSet, EmptyAndOneByteSets)
{
    Stream st("ab\ncd");
    DStrPtr s = make("keep");
    Snapshot before(s.get());
    // With no members, no byte could end the line, so the set is refused before the destination is
    // emptied or the reader asked. A null set and a set whose data is null are treated alike.
    DStr empty = lit("");
    EXPECT_EQ(dstream_read_line_set(s.get(), st, &empty), DSTR_ERR);
    EXPECT_EQ(dstream_read_line_set_append(s.get(), st, &empty), DSTR_ERR);
    EXPECT_EQ(dstream_read_line_set(s.get(), st, nullptr), DSTR_ERR);
    DStr nodata = lit("\n");
    nodata.data = nullptr;
    EXPECT_EQ(dstream_read_line_set(s.get(), st, &nodata), DSTR_ERR);
    EXPECT_EQ(Snapshot(s.get()), before);
    EXPECT_TRUE(st.reader.asked.empty());

    // A set of one byte gives the same result as dstream_read_line with that byte.
    DStr nl = lit("\n");
    EXPECT_EQ(dstream_read_line_set(s.get(), st, &nl), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ab\n");
    EXPECT_EQ(st.buffered(), "cd");
}

TEST(StreamRead, CountedReadsAskOnlyForWhatIsMissing)
{
    Stream st("abcdef");
    DStrPtr s = make("");
    // A counted read asks for 3 and not for the chunk of 1024, so nothing is read ahead and the
    // buffer ends empty. The line read after it cannot know its length and asks for a whole chunk.
    EXPECT_EQ(dstream_read(s.get(), st, 3), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abc");
    EXPECT_EQ(st.buffered(), "");
    EXPECT_EQ(st.reader.asked, Counts({3}));

    EXPECT_EQ(dstream_read_line(s.get(), st, 'f'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "def");
    EXPECT_EQ(st.reader.asked, Counts({3, 1024}));
}

TEST(StreamRead, CountsFollowChunksAndShortBlocks)
{
    // Each ask is the smaller of the chunk and what is still missing. A script entry of -1 gives
    // the block in full. In the last row, 7 bytes in chunks of 3: ask 3, get 2; ask 3, get 3; ask
    // 2, get 1; ask 1, get 1.
    struct Case {
        int32_t chunk, n;
        std::vector<long> script;
        Counts asked;
    } cases[] = {
        {4, 10, {}, {4, 4, 2}},
        {1024, 5, {1, 1, 1, 1, 1}, {5, 4, 3, 2, 1}},
        {3, 7, {2, -1, 1}, {3, 3, 2, 1}},
    };
    for (const Case &c : cases) {
        Stream st(pattern(50), c.chunk);
        st.reader.script = c.script;
        DStrPtr s = make("");
        EXPECT_EQ(dstream_read(s.get(), st, c.n), DSTR_OK);
        EXPECT_EQ(str(s.get()), pattern(c.n));
        EXPECT_EQ(st.reader.asked, c.asked) << c.chunk << " " << c.n;
        EXPECT_EQ(st.buffered(), "");
        EXPECT_EQ(st.stream->at_end, 0);
    }
}

TEST(StreamRead, BufferedBytesComeFirst)
{
    Stream st("ab\ncdefgh");
    DStrPtr s = make("");
    ASSERT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    ASSERT_EQ(st.buffered(), "cdefgh");
    EXPECT_EQ(dstream_read(s.get(), st, 2), DSTR_OK);  // from the buffer alone
    EXPECT_EQ(str(s.get()), "cd");
    EXPECT_EQ(st.buffered(), "efgh");
    EXPECT_EQ(dstream_read_append(s.get(), st, 6), DSTR_OK);  // 4 buffered, 2 asked
    EXPECT_EQ(str(s.get()), "cdefgh");
    EXPECT_EQ(st.reader.asked, Counts({1024, 2}));
    EXPECT_EQ(st.stream->at_end, 1);
}

TEST(StreamRead, SourceRunsOut)
{
    Stream st("abcd");
    DStrPtr s = make("");
    // Four bytes come for the ask of 10, then none for the 6 still missing. A short result is a
    // success, so a caller has to look at the length to learn how much came.
    EXPECT_EQ(dstream_read(s.get(), st, 10), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abcd");
    EXPECT_EQ(st.stream->at_end, 1);
    EXPECT_EQ(st.reader.asked, Counts({10, 6}));
    EXPECT_EQ(dstream_read(s.get(), st, 10), DSTR_ERR);
    EXPECT_EQ(s->length, 0);
    EXPECT_TRUE(valid(s.get()));
    s = make("x");
    EXPECT_EQ(dstream_read_append(s.get(), st, 10), DSTR_OK);
    EXPECT_EQ(str(s.get()), "x");

    // n <= 0 and a goal past the 32-bit range fail without reading.
    size_t calls = st.reader.asked.size();
    // The destination holds one byte, so INT32_MAX more would need a length of 2147483648, one
    // past what an int32_t can hold.
    for (int32_t n : {0, -1, INT32_MAX}) {
        Snapshot before(s.get());
        EXPECT_EQ(dstream_read_append(s.get(), st, n), DSTR_ERR) << n;
        EXPECT_EQ(Snapshot(s.get()), before);
    }
    // A refused count leaves the "x" in place even in the plain form, unlike a read that fails at
    // the end of the source, which empties the destination.
    EXPECT_EQ(dstream_read(s.get(), st, 0), DSTR_ERR);
    EXPECT_EQ(str(s.get()), "x");
    EXPECT_EQ(st.reader.asked.size(), calls);
}

TEST(StreamRead, InvalidDestinationsChangeNothing)
{
    // The rows below borrow this block. The comparison of its text at the end shows that no
    // refused call wrote through them.
    DStrPtr base = make_cap("abc", 8);
    struct Case {
        const char *what;
        DStr rec;
    } cases[] = {
        {"capacity 0", {0, 0, base->data}},
        {"length above capacity", {8, 9, base->data}},
        {"negative length", {8, -1, base->data}},
        {"no buffer", {8, 0, nullptr}},
        {"view record", {-1, 3, base->data}},
    };
    DStr set = lit(",;");
    for (Case &c : cases) {
        // A new stream for each row, so that an ask caused by one bad record cannot be hidden by
        // another.
        Stream st("ab\ncd");
        DStr before = c.rec;
        EXPECT_EQ(dstream_read_line(&c.rec, st, '\n'), DSTR_ERR) << c.what;
        EXPECT_EQ(dstream_read_line_append(&c.rec, st, '\n'), DSTR_ERR) << c.what;
        EXPECT_EQ(dstream_read_line_set(&c.rec, st, &set), DSTR_ERR) << c.what;
        EXPECT_EQ(dstream_read_line_set_append(&c.rec, st, &set), DSTR_ERR) << c.what;
        EXPECT_EQ(dstream_read(&c.rec, st, 2), DSTR_ERR) << c.what;
        EXPECT_EQ(dstream_read_append(&c.rec, st, 2), DSTR_ERR) << c.what;
        EXPECT_EQ(c.rec.capacity, before.capacity);
        EXPECT_EQ(c.rec.length, before.length);
        EXPECT_EQ(c.rec.data, before.data);
        EXPECT_TRUE(st.reader.asked.empty()) << c.what;
    }
    Stream st("ab");
    EXPECT_EQ(dstream_read_line(nullptr, st, '\n'), DSTR_ERR);
    EXPECT_EQ(dstream_read(nullptr, st, 1), DSTR_ERR);
    DStrPtr s = make("");
    EXPECT_EQ(dstream_read_line(s.get(), nullptr, '\n'), DSTR_ERR);
    EXPECT_EQ(dstream_read(s.get(), nullptr, 1), DSTR_ERR);
    EXPECT_EQ(dstream_read_line_set(s.get(), nullptr, &set), DSTR_ERR);
    EXPECT_STREQ(reinterpret_cast<char *>(base->data), "abc");
}

TEST(StreamRead, ALengthEqualToTheCapacityIsAccepted)
{
    Stream st("ab\n");
    // The append needs 4 + 3 bytes and a terminator, 8 in all, and has to grow this block, so it
    // must come from the heap. Growing may move it, which is why rec.data is freed at the end and
    // not bytes.
    auto *bytes = static_cast<unsigned char *>(malloc(4));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "wxyz", 4);
    DStr rec = {4, 4, bytes};  // valid, but without room for its terminator
    EXPECT_EQ(dstream_read_line_append(&rec, st, '\n'), DSTR_OK);
    EXPECT_EQ(str(&rec), "wxyzab\n");
    EXPECT_TRUE(valid(&rec));
    free(rec.data);
}

TEST(StreamRead, ReaderThatOverrunsIsRefused)
{
    for (int form = 0; form < 2; form++) {
        Stream st("abcdef", 4);
        st.reader.overrun = 1;
        DStrPtr s = make("x");
        int rc = form == 0 ? dstream_read_line_append(s.get(), st, '\n')
                           : dstream_read_append(s.get(), st, 3);
        EXPECT_EQ(rc, DSTR_ERR) << form;
        EXPECT_EQ(str(s.get()), "x");
        EXPECT_TRUE(valid(s.get()));
        // The refused block leaves no trace in the buffer, and at_end stays 0: a misbehaving
        // reader is an error, not the end of the source.
        EXPECT_EQ(st.buffered(), "");
        EXPECT_EQ(st.stream->at_end, 0);
    }
}

TEST(StreamUnreadPeek, PushedBackBytesComeFirst)
{
    Stream st("ab\ncd");
    DStrPtr s = make("");
    ASSERT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    DStr xy = lit("xy");
    // The bytes go in front of the "cd" still buffered, so they are the next to be read.
    EXPECT_EQ(dstream_unread(st, &xy), DSTR_OK);
    EXPECT_EQ(st.buffered(), "xycd");

    DStrPtr p = make("old content");
    // Replaces the old content with all that is buffered. It takes nothing out of the buffer and
    // does not ask the reader for more.
    EXPECT_EQ(dstream_peek(p.get(), st), DSTR_OK);
    EXPECT_EQ(str(p.get()), "xycd");
    EXPECT_EQ(st.buffered(), "xycd");
    EXPECT_EQ(st.reader.asked, Counts({1024}));

    // Bytes pushed back after the end hold dstream_eof off until read.
    EXPECT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "xycd");
    EXPECT_EQ(dstream_eof(st), 1);
    // The length is given so that the zero byte counts as content; a plain C string would stop at
    // the z.
    const std::string zero("z\0", 2);
    DStr z = view(zero);
    EXPECT_EQ(dstream_unread(st, &z), DSTR_OK);
    // at_end is still 1 here. dstream_eof answers 1 only when the buffer is empty as well, and
    // these two bytes hold it off.
    EXPECT_EQ(dstream_eof(st), 0);
    EXPECT_EQ(dstream_read(s.get(), st, 5), DSTR_OK);
    EXPECT_EQ(str(s.get()), zero);
    EXPECT_EQ(dstream_eof(st), 1);

    EXPECT_EQ(dstream_unread(st, nullptr), DSTR_ERR);
    EXPECT_EQ(dstream_unread(nullptr, &xy), DSTR_ERR);
    EXPECT_EQ(dstream_peek(nullptr, st), DSTR_ERR);
    EXPECT_EQ(dstream_peek(p.get(), nullptr), DSTR_ERR);
    // The length of 5 is above the capacity of 4, which makes the record invalid. It borrows the
    // bytes of p and must not be freed.
    DStr bad = {4, 5, p->data};
    EXPECT_EQ(dstream_peek(&bad, st), DSTR_ERR);
    EXPECT_EQ(bad.length, 5);
}

TEST(StreamUnreadPeek, FailuresChangeNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    Stream st("ab\ncd");
    DStrPtr s = make("");
    ASSERT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    std::string big = pattern(5000);
    DStr v = view(big);
    Snapshot buffer(st.stream->buffer);
    {
        AllocFail fail(1, true);
        EXPECT_EQ(dstream_unread(st, &v), DSTR_ERR);
    }
    EXPECT_EQ(Snapshot(st.stream->buffer), buffer);

    // The same call succeeds once allocation works again, so the failure did no lasting harm. The
    // buffer now holds 5002 bytes, more than p can take without growing, which sets up the failing
    // peek.
    ASSERT_EQ(dstream_unread(st, &v), DSTR_OK);
    DStrPtr p = make("keep");
    Snapshot before(p.get());
    {
        AllocFail fail(1, true);
        EXPECT_EQ(dstream_peek(p.get(), st), DSTR_ERR);
    }
    EXPECT_EQ(Snapshot(p.get()), before);
}

TEST(StreamFailure, NoRoomInTheBufferChangesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    Stream st("ab\ncd\n", 4096);  // the buffer must grow for the first read
    DStrPtr s = make("x");
    Snapshot before(s.get());
    Snapshot buffer(st.stream->buffer);
    DStr set = lit(",\n");
    for (int form = 0; form < 6; form++) {
        // Armed anew for each form, so each meets the failure on its own first allocation.
        AllocFail fail(1, true);
        int rc = form == 0   ? dstream_read_line(s.get(), st, '\n')
                 : form == 1 ? dstream_read_line_append(s.get(), st, '\n')
                 : form == 2 ? dstream_read_line_set(s.get(), st, &set)
                 : form == 3 ? dstream_read_line_set_append(s.get(), st, &set)
                 : form == 4 ? dstream_read(s.get(), st, 2)
                             : dstream_read_append(s.get(), st, 2);
        fail.stop();
        EXPECT_TRUE(fail.fired()) << form;
        EXPECT_EQ(rc, DSTR_ERR) << form;
        // This holds for the plain forms too: the buffer must get its room before the destination
        // is emptied.
        EXPECT_EQ(Snapshot(s.get()), before) << form;
        EXPECT_EQ(Snapshot(st.stream->buffer), buffer) << form;
    }
    // The reader is not asked until there is room for its answer; bytes taken from the source with
    // nowhere to go would be lost.
    EXPECT_TRUE(st.reader.asked.empty());
}

TEST(StreamFailure, FailedAppendOfBufferedBytesKeepsThem)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    Stream st("ab\ncdefghijkl\nmn");
    DStrPtr s = make("");
    ASSERT_EQ(dstream_read_line(s.get(), st, '\n'), DSTR_OK);
    // Seven characters and the terminator fill the 8 bytes. Both forms find what they need in the
    // buffer, 11 bytes up to the newline or just 3, so the allocation that fails is the one for
    // the destination.
    DStrPtr full = make_cap("1234567", 8);  // any append must grow
    Snapshot before(full.get());
    Snapshot buffer(st.stream->buffer);
    for (int form = 0; form < 2; form++) {
        AllocFail fail(1, true);
        int rc = form == 0 ? dstream_read_line_append(full.get(), st, '\n')
                           : dstream_read_append(full.get(), st, 3);
        fail.stop();
        EXPECT_EQ(rc, DSTR_ERR);
        EXPECT_EQ(Snapshot(full.get()), before);
        EXPECT_EQ(Snapshot(st.stream->buffer), buffer);
        EXPECT_EQ(st.stream->at_end, 0);
    }
    EXPECT_EQ(st.reader.asked, Counts({1024}));
}

// Every byte of the source reaches the caller exactly once, in order,
// whichever allocation fails: the bytes a failed read took stay in the
// destination (counted and terminated) or in the stream.
namespace {

// Twelve pieces of 0 to 37 bytes, 222 in all, with 12 separators and an ending of 16 bytes that
// has no terminator: 250 bytes. The first piece is empty, so the source opens with a separator.
std::string mixed_source()
{
    std::string source;
    for (int i = 0; i < 12; i++)
        source += pattern(static_cast<size_t>(i * 7 % 40)) + (i % 3 == 0 ? ";" : "\n");
    return source + "tail without end";
}

// Reads the whole source with the reads taking turns; `plain` uses the
// plain forms, each into a fresh small string made before the failure is
// armed, otherwise the append forms into one growing string.
std::string read_all(long nth, bool plain, bool *fired)
{
    const std::string source = mixed_source();
    Stream st(source, 5);
    // Short and full blocks mix at first, so that the block borders do not fall at regular places
    // in the source.
    st.reader.script = {3, -1, 1, 2};
    DStr set = lit(";,");
    std::vector<DStrPtr> pool;
    for (int i = 0; i < 400; i++)
        pool.push_back(make(""));
    DStrPtr acc = make("");
    std::string out;

    // Armed after the stream and the strings are made, so that nth counts from the first read and
    // not from the preparations.
    AllocFail fail(nth);
    // The results of the reads are not looked at, since a failed one may have delivered bytes. The
    // limit of 400 steps ends the loop if the stream stops advancing; the check of dstream_eof
    // after it then fails.
    for (size_t step = 0; dstream_eof(st) != 1 && step < pool.size(); step++) {
        DStr *s = plain ? pool[step].get() : acc.get();
        // The line reads run over ; and the set reads over newlines, so the three kinds keep
        // stopping at different places and leave differing amounts buffered for one another.
        switch (step % 3) {
        case 0:
            plain ? dstream_read_line(s, st, '\n') : dstream_read_line_append(s, st, '\n');
            break;
        case 1:
            plain ? dstream_read_line_set(s, st, &set) : dstream_read_line_set_append(s, st, &set);
            break;
        default:
            plain ? dstream_read(s, st, 9) : dstream_read_append(s, st, 9);
        }
        EXPECT_TRUE(valid(s)) << "failure at allocation " << nth << ", step " << step;
        // Collected after failed steps too, because bytes such a read took may be in its
        // destination. The append forms need no collecting, as acc keeps them all.
        if (plain)
            out += str(s);
    }
    fail.stop();
    *fired = fail.fired();
    EXPECT_EQ(dstream_eof(st), 1);
    return plain ? out : str(acc.get());
}

}  // namespace

TEST(StreamFailure, NoByteIsLostOrDuplicatedAtAnyFailurePoint)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    for (bool plain : {false, true}) {
        // The lambda tells whether the nth allocation was reached at all. Requiring more than five
        // points for each set of forms keeps the test from passing without having made anything
        // fail.
        long points = for_each_alloc_failure([&](long nth) {
            bool fired = false;
            EXPECT_EQ(read_all(nth, plain, &fired), mixed_source())
                << (plain ? "plain" : "append") << " forms, failure at allocation " << nth;
            return fired;
        });
        EXPECT_GT(points, 5) << plain;
    }
}
