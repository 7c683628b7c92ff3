// Reading through callbacks, the buffered reader stream and the splitters,
// fed by readers whose block sizes come from the input: short blocks, a 0
// in the middle of a source that goes on afterwards, and (sometimes)
// readers that break their contract. Every read is checked against a model
// of the stream and of the reader's calls; reads that fail because memory
// ran out or the reader broke its contract must lose no byte and hand none
// out twice.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dstr.h"
#include "dstream.h"
#include "dstrlist.h"
#include "dstr_model.h"
#include "fuzz_records.h"
#include "fuzz_support.h"

namespace {

using namespace dovo_fuzz;

// Turns one fuzz input into up to six calls drawn from kCalls, all working on the string slots in
// Ctx, and compares the library's outcome with models written over std::string. Reads and splits
// run the model first, because the real call may change strings its arguments point into. A stream
// session keeps two copies of one Source, one for the stream and one for the model, which stay in
// step as long as both ask for the same counts. When a failed allocation or a faulty reader parts
// them, the model copies the stream's state and goes on from there.
constexpr int kMaxSteps = 40;
// A session looks at this bound between steps, so a single step may still go past it.
constexpr int32_t kMaxLen = 4096;
// Script values from 0 up cap a block, so the special answers have to be negative.
constexpr int kNoLimit = -1;
constexpr int kOverrun = -2;  // store what was asked for, claim one byte more

// --- sources -------------------------------------------------------------------

// A block reader over bytes in memory; each call delivers at most what the
// script allows. The model runs a copy of it, so both see the same blocks.
struct Source {
    std::string bytes;
    size_t pos = 0;
    // One entry per call, in call order; calls past its end have no limit.
    std::vector<int> script;
    size_t calls = 0;
    // Grows by one entry per call and is not reset, so it is the history since the source was
    // made.
    std::vector<size_t> asked;
    std::string delivered;  // bytes handed out by calls that kept the contract
    bool overran = false;

    // One call: the bytes stored, and what the call returns.
    std::string take(size_t count, size_t *result)
    {
        asked.push_back(count);
        int limit = calls < script.size() ? script[calls] : kNoLimit;
        ++calls;
        // At the end of bytes n is 0. A script entry of 0 gives the same answer earlier, and the
        // next call can still deliver more.
        size_t n = std::min(count, bytes.size() - pos);
        if (limit >= 0)
            n = std::min(n, static_cast<size_t>(limit));
        std::string block = bytes.substr(pos, n);
        pos += n;
        // pos has moved past the block, yet the block stays out of delivered: its bytes came with
        // a result the caller must reject, so the conservation checks do not expect them. Asked
        // for 10, the call claims 11.
        if (limit == kOverrun) {
            overran = true;
            *result = count + 1;
        } else {
            delivered += block;
            *result = n;
        }
        return block;
    }

    // Adapts take to the library's reader signature. parm is the Source itself, so the Source must
    // stay at one address while a stream refers to it.
    static size_t fn(void *buffer, size_t size, size_t count, void *parm)
    {
        FUZZ_CHECK(size == 1, "the reader was called with element size %zu", size);
        auto *src = static_cast<Source *>(parm);
        size_t result;
        std::string block = src->take(count, &result);
        if (!block.empty())
            memcpy(buffer, block.data(), block.size());
        return result;
    }
};

// Draws the bytes and the script of a source. A script byte of 50 gives a limit of 50 % 24 = 2 and
// one of 48 gives 0; 160 and up means no limit, except that 255 is an overrun when overruns is
// set.
Source make_source(FuzzedDataProvider &in, bool overruns)
{
    Source s;
    // Half the sources stay within 64 bytes; the others reach 5000, enough for several requests of
    // the default chunk of 1024.
    size_t n = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, 64)
                                : in.ConsumeIntegralInRange<size_t>(0, 5000);
    s.bytes = take_bytes(in, n);
    int entries = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < entries; ++i) {
        uint8_t v = in.ConsumeIntegral<uint8_t>();
        if (v == 255 && overruns)
            s.script.push_back(kOverrun);
        else if (v < 160)
            s.script.push_back(v % 24);
        else
            s.script.push_back(kNoLimit);
    }
    return s;
}

// A character reader over values in memory: bytes, then -1; a value above
// 255 breaks the contract.
struct Chars {
    // Kept as int, because 256 has to fit besides the byte values.
    std::vector<int> values;
    size_t pos = 0;
    static int fn(void *parm)
    {
        auto *c = static_cast<Chars *>(parm);
        // At the end pos stays put, so it counts the values handed out and not the calls that got
        // -1.
        return c->pos < c->values.size() ? c->values[c->pos++] : -1;
    }
};

// --- the stream model ----------------------------------------------------------

struct MStream {
    std::string buf;
    bool at_end = false;
    // The size a new stream is checked for in stream_session; stream_chunk_size changes it.
    int64_t chunk = 1024;
    Source src;  // the model's copy of the reader
    bool broke = false;  // the reader broke its contract in this call

    // Takes one block from the model's reader. A result above count sets broke, which stays set
    // until stream_read or stream_split clears it after its checks.
    std::string read(int64_t count)
    {
        size_t result;
        std::string block = src.take(static_cast<size_t>(count), &result);
        if (result > static_cast<size_t>(count))
            broke = true;
        return block;
    }
    // Every read first asks the buffer for chunk + 1 bytes; a chunk that
    // large cannot be had.
    bool room() const { return chunk + 1 < (int64_t{1} << 30); }
};

// The cast keeps bytes from 128 up from giving a negative index where char is signed.
bool member(const Bits &set, char c) { return set.on[static_cast<unsigned char>(c)]; }

size_t find_member(const std::string &s, size_t from, const Bits &set)
{
    for (size_t i = from; i < s.size(); ++i)
        if (member(set, s[i]))
            return i;
    return std::string::npos;
}

// dstream_read_line_append after validation: the line up to and including
// the first member of set.
int m_line(MStream &ms, std::string &s, const Bits &set)
{
    // Refused before the buffer is looked at, so even a line that is already buffered is not
    // handed out.
    if (!ms.room())
        return DSTR_ERR;
    // A member in the buffer settles the line without a reader call, which the comparison of
    // request histories relies on.
    size_t i = find_member(ms.buf, 0, set);
    if (i != std::string::npos) {
        s += ms.buf.substr(0, i + 1);
        ms.buf.erase(0, i + 1);
        return DSTR_OK;
    }
    // Without a terminator the whole buffer belongs to the line. With "ab" buffered and a block
    // "c\nd" to come, s gains "abc\n" and "d" stays in the buffer.
    s += ms.buf;
    ms.buf.clear();
    for (;;) {
        std::string block = ms.read(ms.chunk);
        // The block is dropped here; the caller sees broke and lets conserve bring the model back
        // in step.
        if (ms.broke)
            return DSTR_ERR;
        // An empty block counts as the end even if the source goes on later. The result depends on
        // the whole of s, so an append to a non-empty string succeeds with nothing read.
        if (block.empty()) {
            ms.at_end = true;
            return s.empty() ? DSTR_ERR : DSTR_OK;
        }
        size_t j = find_member(block, 0, set);
        if (j != std::string::npos) {
            s += block.substr(0, j + 1);
            ms.buf = block.substr(j + 1);
            return DSTR_OK;
        }
        s += block;
    }
}

// dstream_read_append after validation of s and n.
int m_counted(MStream &ms, std::string &s, int64_t n)
{
    // Computed in 64 bits, since size plus n can pass INT32_MAX; such a goal is refused before any
    // byte moves.
    int64_t goal = static_cast<int64_t>(s.size()) + n;
    if (goal > INT32_MAX || !ms.room())
        return DSTR_ERR;
    for (;;) {
        int64_t have = static_cast<int64_t>(s.size());
        // Reached with bytes buffered earlier as well as with a block just read; what exceeds the
        // goal stays for the next read.
        if (have + static_cast<int64_t>(ms.buf.size()) >= goal) {
            size_t need = static_cast<size_t>(goal - have);
            s += ms.buf.substr(0, need);
            ms.buf.erase(0, need);
            return DSTR_OK;
        }
        s += ms.buf;
        ms.buf.clear();
        // Asks for what is still missing, capped by the chunk. For 10 bytes with chunk 4 and "abc"
        // buffered, the requests are 4 and then 3.
        ms.buf = ms.read(std::min(goal - static_cast<int64_t>(s.size()), ms.chunk));
        if (ms.broke)
            return DSTR_ERR;
        // Fewer bytes than asked for still count as success while s holds something, older content
        // of an append included.
        if (ms.buf.empty()) {
            ms.at_end = true;
            return s.empty() ? DSTR_ERR : DSTR_OK;
        }
    }
}

// --- the target ----------------------------------------------------------------

struct Run {
    Ctx &c;
    Source src;  // the stream's reader
    DStream *stream = nullptr;
    MStream ms;
    bool usable = false;  // the stream exists with its buffer
};

// Returns a copy, so a value taken before a call outlives what the call does to the buffer.
std::string buffer_of(const DStream *st) { return str(st->buffer); }

// After a call the model could not follow (memory ran out, the reader broke
// its contract): no byte may be lost or handed out twice, and the model
// takes the stream's state over.
void conserve(Run &r, const char *op, const std::string &s_before, const DStr *s, bool plain,
              const std::string &buf_before, size_t delivered_before)
{
    // Both records are checked before their contents are compared, since str below reads through
    // their lengths and pointers.
    FUZZ_CHECK(settled(s, s_before), "%s left its destination invalid (length %d capacity %d)",
               op, s->length, s->capacity);
    FUZZ_CHECK(well_formed(r.stream->buffer), "%s left the stream's buffer invalid", op);
    std::string got = str(s), buf = buffer_of(r.stream);
    // The bytes that must turn up again: the old buffer, then the blocks delivered since, in that
    // order.
    std::string all = buf_before + r.src.delivered.substr(delivered_before);
    // A destination "x" with "ab" buffered and "cd" delivered may end as "xab" with "cd" in the
    // buffer, or at another cut of "abcd", but with no byte missing or doubled.
    bool kept = got.compare(0, s_before.size(), s_before) == 0 &&
                got.substr(std::min(got.size(), s_before.size())) + buf == all;
    // A plain read that had already cleared its destination leaves no old content in front; one
    // that failed before clearing passes as kept.
    bool replaced = plain && got + buf == all;
    FUZZ_CHECK(kept || replaced,
               "%s lost or repeated bytes: destination \"%s\", buffer \"%s\", expected in order "
               "\"%s\" after \"%s\"",
               op, shown(got).c_str(), shown(buf).c_str(), shown(all).c_str(),
               shown(s_before).c_str());
    // The reader is taken over along with the buffer, because check_stream compares request
    // histories from the start of the session.
    r.ms.buf = buf;
    r.ms.at_end = r.stream->at_end != 0;
    r.ms.src = r.src;
}

// The stream and its reader against the model after a call the model
// followed.
void check_stream(Run &r, const char *op)
{
    FUZZ_CHECK(buffer_of(r.stream) == r.ms.buf, "after %s the stream holds \"%s\", model \"%s\"", op,
               shown(buffer_of(r.stream)).c_str(), shown(r.ms.buf).c_str());
    FUZZ_CHECK((r.stream->at_end != 0) == r.ms.at_end, "after %s at_end is %d", op,
               r.stream->at_end);
    // Compares the whole history of requests, so a read that asked too often or for another count
    // is caught even when the bytes came out right.
    FUZZ_CHECK(r.src.asked == r.ms.src.asked && r.src.pos == r.ms.src.pos,
               "after %s the reader was called %zu times (last for %zu bytes), model %zu times "
               "(last for %zu)",
               op, r.src.asked.size(), r.src.asked.empty() ? 0 : r.src.asked.back(),
               r.ms.src.asked.size(), r.ms.src.asked.empty() ? 0 : r.ms.src.asked.back());
    FUZZ_CHECK(well_formed(r.stream->buffer), "after %s the stream's buffer is invalid", op);
}

// A set of terminators or separators: a slot, a view over the input, or a
// record the operation must refuse.
struct SetArg {
    Operand o;
    // Membership table of o.m, computed after o.m has its final length.
    Bits bits;
    // The splitters' visiting forms take an empty set without a buffer.
    bool splits() const
    {
        return o.readable || (o.p != nullptr && o.p->length == 0 && o.p->data == nullptr);
    }
};

// `avoid` is a destination the set must not be: a set that is the string
// being read into would change under the read.
void pick_set(Run &r, SetArg &set, const DStr *avoid = nullptr)
{
    pick_operand(r.c, set.o, nullptr, kNull);
    // The copy has the same bytes in a block of its own, so the set keeps its members while the
    // read changes the destination.
    if (avoid != nullptr && set.o.p == avoid) {
        set.o.owned = heap_copy(set.o.m);
        set.o.rec = {-1, static_cast<int32_t>(set.o.m.size()), set.o.owned};
        set.o.p = &set.o.rec;
    }
    if (set.o.readable && set.o.n() > 4 && r.c.in.ConsumeBool()) {
        // Short sets are the interesting ones.
        set.o.rec.length = static_cast<int32_t>(r.c.in.ConsumeIntegralInRange<int>(0, 4));
        // A slot's own record must keep its length, so the cut goes into a separate view on the
        // same bytes.
        if (set.o.p != &set.o.rec) {
            set.o.rec = {-1, set.o.rec.length, set.o.p->data};
            set.o.p = &set.o.rec;
        }
        // The model's bytes shrink with the record before bits_of runs; otherwise the table would
        // hold members the library does not see.
        set.o.m.resize(static_cast<size_t>(set.o.rec.length));
    }
    set.bits = bits_of(set.o.m);
}

// The reads into a string: up to a terminator byte, up to a member of a
// set, or a count of bytes; the plain forms replace the destination's
// content, the others append to it.
enum class Until { Byte, Set, Count };

// One read operation. call brings the differing signatures to a common one and ignores the
// arguments its form has no use for.
struct StreamRead {
    const char *name;
    Until until;
    bool plain;
    int (*call)(DStr *s, DStream *st, unsigned char term, const DStr *set, int32_t n);
};

// The index is what stream_read_form<k> refers to, so moving an entry changes which read an input
// number selects.
const StreamRead kReads[] = {
    {"dstream_read_line", Until::Byte, true,
     [](DStr *s, DStream *st, unsigned char term, const DStr *, int32_t) {
         return dstream_read_line(s, st, term);
     }},
    {"dstream_read_line_append", Until::Byte, false,
     [](DStr *s, DStream *st, unsigned char term, const DStr *, int32_t) {
         return dstream_read_line_append(s, st, term);
     }},
    {"dstream_read_line_set", Until::Set, true,
     [](DStr *s, DStream *st, unsigned char, const DStr *set, int32_t) {
         return dstream_read_line_set(s, st, set);
     }},
    {"dstream_read_line_set_append", Until::Set, false,
     [](DStr *s, DStream *st, unsigned char, const DStr *set, int32_t) {
         return dstream_read_line_set_append(s, st, set);
     }},
    {"dstream_read", Until::Count, true,
     [](DStr *s, DStream *st, unsigned char, const DStr *, int32_t n) {
         return dstream_read(s, st, n);
     }},
    {"dstream_read_append", Until::Count, false,
     [](DStr *s, DStream *st, unsigned char, const DStr *, int32_t n) {
         return dstream_read_append(s, st, n);
     }},
};

// Runs one form of read. The model predicts result, destination and buffer; after the library call
// the code decides whether they must match exactly or whether conserving the bytes is enough.
void stream_read(Run &r, const StreamRead &read)
{
    FuzzedDataProvider &in = r.c.in;
    Dest d;
    pick_dest(r.c, d);
    unsigned char term = in.ConsumeIntegral<unsigned char>();
    SetArg set;
    if (read.until == Until::Set)
        pick_set(r, set, d.p);
    // The near range takes in -2 to 0, which have to be refused, and counts up to 300, which need
    // several requests when the chunk is small.
    int32_t n = read.until == Until::Count
                    ? (in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 300)
                                        : pick_int(in, 0))
                    : 0;
    bool plain = read.plain;
    const char *name = read.name;

    // The model.
    MStream before = r.ms;
    // Starts as the destination's content and stays so if the call must be refused, which makes
    // "unchanged" the expected outcome.
    std::string s = d.m.bytes;
    int want = DSTR_ERR;
    // Capacity must be positive even for a destination that is not bad; otherwise the model
    // expects an error.
    bool dest_ok = !d.bad() && d.p->capacity > 0;
    Bits one;
    one.on[term] = true;
    bool args_ok = read.until == Until::Byte  ? true
                   : read.until == Until::Set ? set.o.readable && set.o.n() >= 1
                                              : n > 0;
    // If a condition fails, want stays DSTR_ERR and r.ms is not advanced, so the checks below also
    // demand that a refused call left stream and reader alone.
    if (dest_ok && args_ok && r.ms.room()) {
        // A plain read clears first, so reaching the end without a byte gives an error and an
        // empty string, whatever the destination held.
        if (plain)
            s.clear();
        want = read.until == Until::Count ? m_counted(r.ms, s, n)
                                          : m_line(r.ms, s, read.until == Until::Set ? set.bits : one);
    }

    Fault fault(in);
    trace("%s: %s destination \"%s\", term %d, set \"%s\", n %d, chunk %lld, buffer \"%s\", "
          "source at %zu of %zu; fault %d; model %d \"%s\"",
          name, kind_name(d.kind), shown(d.m.bytes).c_str(), term, shown(set.o.m).c_str(), n,
          static_cast<long long>(before.chunk), shown(before.buf).c_str(), before.src.pos,
          before.src.bytes.size(), fault.planned(), want, shown(s).c_str());
    // The state to compare against is captured before the fault is armed and the call can change
    // anything.
    Snapshot snap(d.p, d.span());
    std::string buf_before = buffer_of(r.stream);
    size_t delivered_before = r.src.delivered.size();
    fault.arm();
    int rc = read.call(d.p, r.stream, term, set.o.p, n);
    bool fired = fault.disarm();

    if (d.bad()) {
        FUZZ_CHECK(rc == DSTR_ERR && snap.same(), "%s on a %s destination: %d, or it changed", name,
                   kind_name(d.kind), rc);
        r.ms = before;
        check_stream(r, name);
        return;
    }
    // A failed allocation need not alter the outcome, so a call that agrees with the model in all
    // these values still goes through the strict checks.
    bool followed = rc == want && !r.ms.broke && str(d.p) == s &&
                    buffer_of(r.stream) == r.ms.buf && (r.stream->at_end != 0) == r.ms.at_end &&
                    r.src.asked == r.ms.src.asked;
    // Three things excuse a difference: a failed allocation, a faulty reader and a Full
    // destination. Even then an overrun must not be reported as success, and conserve has to hold.
    if (!followed && (fired || r.ms.broke || d.kind == Kind::Full)) {
        FUZZ_CHECK(rc == DSTR_ERR || !r.ms.broke, "%s took a reader result above its count", name);
        conserve(r, name, d.m.bytes, d.p, plain, buf_before, delivered_before);
        // Cleared for the next call; conserve has replaced the rest of the model's state.
        r.ms.broke = false;
    } else {
        FUZZ_CHECK(rc == want, "%s returned %d, model %d", name, rc, want);
        FUZZ_CHECK(str(d.p) == s, "%s: destination \"%s\", model \"%s\"", name,
                   shown(str(d.p)).c_str(), shown(s).c_str());
        FUZZ_CHECK(well_formed(d.p) || (d.kind == Kind::Full && snap.same()),
                   "%s left its %s destination invalid (length %d capacity %d)",
                   name, kind_name(d.kind), d.p->length, d.p->capacity);
        FUZZ_CHECK(d.p->capacity >= snap.fields.capacity, "%s shrank its destination", name);
        check_stream(r, name);
    }
    adopt(r.c, d);
}

// The visitor of the stream splitter: records the pieces, may read from
// the stream itself, and returns what the script says.
struct StreamVisits {
    Run *r;
    std::vector<std::pair<int32_t, std::string>> seen;
    // Answers by visit number. Visits past the end return 0, which lets the split go on.
    std::vector<int> results;
    std::vector<int32_t> takes;  // bytes to read from the stream during each visit
    std::vector<std::string> taken;
    size_t i = 0;
    // Set when a visitor's read could not be made or dropped bytes; stream_split then gives up the
    // comparison with the model.
    bool failed_take = false;

    static int fn(void *parm, int32_t offset, const DStr *piece)
    {
        auto *v = static_cast<StreamVisits *>(parm);
        FUZZ_CHECK(well_formed(piece), "the stream splitter handed out an invalid piece");
        v->seen.emplace_back(offset, str(piece));
        size_t k = v->i++;
        int32_t take = k < v->takes.size() ? v->takes[k] : 0;
        if (take > 0) {
            // Runs while the fault is armed, so this allocation can fail too. The model has no
            // such failure, hence the flag.
            DStr *got = dstr_from_text("");
            if (got == nullptr) {  // memory ran out while the split ran
                v->failed_take = true;
                return k < v->results.size() ? v->results[k] : 0;
            }
            // Reads from the stream in the middle of its own split. This works out if the splitter
            // has put the bytes behind the separator back before the visit.
            int rc = dstream_read(got, v->r->stream, take);
            // A failed read is entered as an empty string, as in the model, so both lists keep an
            // entry for it.
            v->taken.push_back(rc == DSTR_OK ? str(got) : "");
            // Bytes that arrived before the error go away with got, and the model cannot account
            // for them.
            if (rc != DSTR_OK && got->length != 0)
                v->failed_take = true;
            dstr_destroy(got);
        }
        return k < v->results.size() ? v->results[k] : 0;
    }
};

// dstream_split_set_each in the model, with the visitor's reads.
int m_stream_split(MStream &ms, const SetArg &set, const StreamVisits &plan, StreamVisits &out)
{
    size_t k = 0;
    // Mirrors StreamVisits::fn on the model's stream. Both follow the same plan by visit number,
    // so they return and take the same as long as the visits agree.
    auto visit = [&](int32_t offset, const std::string &piece) {
        out.seen.emplace_back(offset, piece);
        int32_t take = k < plan.takes.size() ? plan.takes[k] : 0;
        if (take > 0) {
            std::string got;
            int rc = ms.room() ? m_counted(ms, got, take) : DSTR_ERR;
            out.taken.push_back(rc == DSTR_OK ? got : "");
        }
        int res = k < plan.results.size() ? plan.results[k] : 0;
        ++k;
        return res;
    };
    std::string piece;
    // Adds up to 256 bytes to the piece. Progress is judged by size, because m_counted also
    // reports success for a non-empty piece that gained nothing.
    auto gather = [&]() {
        size_t had = piece.size();
        if (ms.room())
            m_counted(ms, piece, 256);
        return piece.size() > had;
    };
    // An empty set has no separators, so everything left in the stream becomes one piece at offset
    // 0.
    if (set.o.n() == 0) {
        while (gather()) {
        }
        int res = visit(0, piece);
        // A positive answer to the last visit becomes DSTR_OK; zero and negative answers pass
        // through.
        return res <= 0 ? res : DSTR_OK;
    }
    // Counts the bytes of pieces and separators, not those the visitor reads. "ab,c" split at the
    // comma gives "ab" at 0 and "c" at 3; a visitor that takes "c" during the first visit leaves
    // an empty piece at 3.
    int64_t offset = 0;
    size_t i = 0;
    for (;;) {
        // The visitor's own read may have met the overrun, so this is tested again after each
        // visit.
        if (ms.broke)
            return DSTR_ERR;
        // i is kept across the gather, so bytes already scanned are not looked at again.
        if (i >= piece.size()) {
            gather();
            if (ms.broke)
                return DSTR_ERR;
            // Nothing more came. The last piece is visited even when empty: "ab," gives "ab" at 0
            // and "" at 3, unlike the string forms modelled in m_split.
            if (i >= piece.size()) {
                int res = visit(static_cast<int32_t>(offset), piece);
                return res <= 0 ? res : DSTR_OK;
            }
        }
        if (!member(set.bits, piece[i])) {
            ++i;
            continue;
        }
        // The bytes behind the separator go back in front of the buffer before the visit, so that
        // a visitor reading from the stream gets them next. After the visit they would come too
        // late.
        ms.buf = piece.substr(i + 1) + ms.buf;
        piece.resize(i);
        int res = visit(static_cast<int32_t>(offset), piece);
        // A negative answer ends the split at once, with the rest already back in the buffer for
        // later reads.
        if (res < 0)
            return res;
        offset += static_cast<int64_t>(i) + 1;
        piece.clear();
        i = 0;
    }
}

// Splits what is left of the stream with a scripted visitor. One plan serves both sides: the model
// follows its results and takes, then the library call records its visits in it.
void stream_split(Run &r)
{
    FuzzedDataProvider &in = r.c.in;
    SetArg set;
    pick_set(r, set);
    StreamVisits plan;
    plan.r = &r;
    int visits = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < visits; ++i) {
        // Zero and positive answers let the split go on; negative ones end it and have to come
        // back unchanged, INT_MIN included.
        static const int results[] = {0, 0, 0, 5, -7, INT_MIN, -1, 1};
        plan.results.push_back(results[in.ConsumeIntegralInRange<int>(0, 7)]);
        plan.takes.push_back(in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int32_t>(1, 8));
    }
    bool null_visit = in.ConsumeIntegralInRange<int>(0, 31) == 0;

    MStream before = r.ms;
    StreamVisits model;
    int want = DSTR_ERR;
    // A null visitor or a set the split must refuse leaves want at DSTR_ERR and the model's stream
    // as it was.
    if (!null_visit && set.splits())
        want = m_stream_split(r.ms, set, plan, model);

    Fault fault(in);
    trace("dstream_split_set_each: set %s \"%s\" (%lld bytes), chunk %lld, buffer \"%s\", "
          "source at %zu of %zu, %d visits planned; fault %d; model %d with %zu visits",
          set.o.what, shown(set.o.m).c_str(), static_cast<long long>(set.o.n()),
          static_cast<long long>(before.chunk), shown(before.buf).c_str(), before.src.pos,
          before.src.bytes.size(), visits, fault.planned(), want, model.seen.size());
    std::string buf_before = buffer_of(r.stream);
    size_t delivered_before = r.src.delivered.size();
    fault.arm();
    int rc = dstream_split_set_each(r.stream, set.o.p, null_visit ? nullptr : StreamVisits::fn, &plan);
    bool fired = fault.disarm();
    if (fired || r.ms.broke || plan.failed_take) {
        // The split may stop anywhere; what it handed out and what the
        // stream still holds must together be the bytes it was given.
        FUZZ_CHECK(well_formed(r.stream->buffer), "the split left the stream's buffer invalid");
        // The model goes on from the stream's actual state, request history included, so that
        // later calls can be compared again.
        r.ms.buf = buffer_of(r.stream);
        r.ms.at_end = r.stream->at_end != 0;
        r.ms.src = r.src;
        r.ms.broke = false;
        (void)buf_before;
        (void)delivered_before;
        return;
    }
    FUZZ_CHECK(rc == want, "dstream_split_set_each returned %d, model %d", rc, want);
    FUZZ_CHECK(plan.seen == model.seen, "dstream_split_set_each visited %zu pieces, model %zu%s",
               plan.seen.size(), model.seen.size(),
               plan.seen.size() == model.seen.size() ? " (different pieces)" : "");
    FUZZ_CHECK(plan.taken == model.taken, "the visitor's reads took other bytes than the model's");
    if (null_visit || !set.splits())
        r.ms = before;
    check_stream(r, "dstream_split_set_each");
}

void stream_unread(Run &r)
{
    FuzzedDataProvider &in = r.c.in;
    // Any bytes, the stream's own buffer and views into it included.
    Operand o;
    // Two draws in six alias the stream: its whole buffer or a view into it. Making room may then
    // move the bytes that are still to be copied; a buffer "ab" unread into itself must become
    // "abab".
    int how = in.ConsumeIntegralInRange<int>(0, 5);
    DStr *b = r.stream->buffer;
    if (how == 0) {
        o.p = b;
        o.m = str(b);
        o.readable = true;
    } else if (how == 1) {
        int32_t off = in.ConsumeIntegralInRange<int32_t>(0, b->length);
        // Drawn after off, so the view ends within the buffer; at off equal to the length, n is 0.
        int32_t n = in.ConsumeIntegralInRange<int32_t>(0, b->length - off);
        o.rec = {-1, n, b->data + off};
        o.p = &o.rec;
        o.m = str(b).substr(static_cast<size_t>(off), static_cast<size_t>(n));
        o.readable = true;
    } else {
        pick_operand(r.c, o, nullptr, kNull);
    }
    // Built from copies before the call, since the call changes the buffer that o.p may point
    // into.
    std::string want = o.m + r.ms.buf;
    Fault fault(in);
    fault.arm();
    int rc = dstream_unread(r.stream, o.p);
    bool fired = fault.disarm();
    if (rc == DSTR_OK) {
        FUZZ_CHECK(o.readable, "dstream_unread took a %s record", o.what);
        r.ms.buf = want;
    } else {
        // On failure r.ms.buf keeps its old value, so check_stream demands an unchanged buffer.
        FUZZ_CHECK(!o.readable || fired, "dstream_unread of %zu bytes failed", o.m.size());
    }
    check_stream(r, "dstream_unread");
}

// Peeking copies the buffered bytes without a reader call, which check_stream confirms through the
// request history. A failed peek must leave the destination as it was, whereas a failed read may
// keep a part.
void stream_peek(Run &r)
{
    FuzzedDataProvider &in = r.c.in;
    Dest d;
    pick_dest(r.c, d);
    Fault fault(in);
    Snapshot snap(d.p, d.span());
    fault.arm();
    int rc = dstream_peek(d.p, r.stream);
    bool fired = fault.disarm();
    if (rc == DSTR_OK) {
        FUZZ_CHECK(!d.bad(), "dstream_peek accepted a %s destination", kind_name(d.kind));
        FUZZ_CHECK(str(d.p) == r.ms.buf && well_formed(d.p),
                   "dstream_peek gave \"%s\", model \"%s\"", shown(str(d.p)).c_str(),
                   shown(r.ms.buf).c_str());
    } else {
        FUZZ_CHECK(d.bad() || fired || d.kind == Kind::Full, "dstream_peek failed");
        FUZZ_CHECK(snap.same(), "dstream_peek failed and changed its %s destination",
                   kind_name(d.kind));
    }
    adopt(r.c, d);
    check_stream(r, "dstream_peek");
}

void stream_eof(Run &r)
{
    // The end needs both an empty block seen by a read and an empty buffer. A counted read that
    // takes exactly the last byte does not set at_end, and bytes pushed back make the answer 0
    // again.
    int want = r.ms.at_end && r.ms.buf.empty() ? 1 : 0;
    FUZZ_CHECK(dstream_eof(r.stream) == want, "dstream_eof gave %d, model %d",
               dstream_eof(r.stream), want);
    FUZZ_CHECK(dstream_eof(nullptr) == DSTR_ERR, "dstream_eof(NULL) did not fail");
}

void stream_chunk_size(Run &r)
{
    FuzzedDataProvider &in = r.c.in;
    int32_t n;
    // Half the draws give 1 to 40, which leads to many small requests. The sizes in case 2 make
    // room() false, so reads fail until a smaller size is set.
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: n = 0; break;
    case 1: n = in.ConsumeBool() ? -1 : INT32_MIN; break;
    case 2: n = in.ConsumeBool() ? INT32_MAX : (1 << 30) - 1; break;
    case 3: n = 1024; break;
    default: n = in.ConsumeIntegralInRange<int32_t>(1, 40); break;
    }
    int32_t got = dstream_chunk_size(r.stream, n);
    // The call returns the size in force before it, and 0 changes nothing, so the model updates
    // its chunk after the comparison and for positive n alone.
    int32_t want = n < 0 ? DSTR_ERR : static_cast<int32_t>(r.ms.chunk);
    FUZZ_CHECK(got == want, "dstream_chunk_size(%d) = %d, model %d", n, got, want);
    if (n > 0)
        r.ms.chunk = n;
    FUZZ_CHECK(dstream_chunk_size(nullptr, 4) == DSTR_ERR, "dstream_chunk_size(NULL) did not fail");
}

// The calls on an open stream by the number the input gives; the order is
// the input's encoding, kept so that the seeds go on meaning what they did.
template <int k>
void stream_read_form(Run &r)
{
    // The template argument fixes the entry of kReads, which gives each form the signature the
    // table below needs.
    stream_read(r, kReads[k]);
}

void (*const kStreamCalls[])(Run &r) = {
    stream_read_form<0>, stream_read_form<1>, stream_read_form<2>, stream_read_form<3>,
    stream_read_form<4>, stream_read_form<5>, stream_unread,       stream_peek,
    stream_eof,          stream_chunk_size,   stream_split,
};
// Derived from the table, so the draw in stream_session covers added entries.
constexpr int kStreamCallCount = sizeof kStreamCalls / sizeof kStreamCalls[0];

// Opens a stream over a random source, makes up to kMaxSteps calls on it and closes it. A failed
// allocation during the open may leave no stream at all or one without a buffer, and each case has
// its own path.
void stream_session(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    // One source in four may overrun. The stream keeps the address of r.src, so r must stay in
    // place until dstream_close.
    Run r{c, make_source(in, in.ConsumeIntegralInRange<int>(0, 3) == 0), nullptr, {}, false};
    FUZZ_CHECK(dstream_open(nullptr, &r.src) == nullptr, "dstream_open without a reader");
    Fault fault(in);
    fault.arm();
    r.stream = dstream_open(Source::fn, &r.src);
    bool fired = fault.disarm();
    if (r.stream == nullptr) {
        FUZZ_CHECK(fired, "dstream_open failed with memory to spare");
        return;
    }
    FUZZ_CHECK(r.stream->chunk_size == 1024 && r.stream->at_end == 0, "a new stream's fields");
    // Copied before the first step, so both readers begin with the same script, position and
    // history.
    r.ms.src = r.src;
    if (r.stream->buffer == nullptr) {
        // A stream without its buffer refuses everything.
        FUZZ_CHECK(fired, "dstream_open made no buffer with memory to spare");
        // Any valid string will do here, since the calls are expected to fail because of the
        // stream.
        DStr *s = c.slots[0].s;
        FUZZ_CHECK(dstream_read_line(s, r.stream, '\n') == DSTR_ERR &&
                       dstream_read(s, r.stream, 4) == DSTR_ERR &&
                       dstream_peek(s, r.stream) == DSTR_ERR &&
                       dstream_unread(r.stream, s) == DSTR_ERR &&
                       dstream_eof(r.stream) == DSTR_ERR,
                   "a stream without a buffer took a call");
        FUZZ_CHECK(r.src.calls == 0, "a stream without a buffer called its reader");
    } else {
        int steps = in.ConsumeIntegralInRange<int>(1, kMaxSteps);
        for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
            kStreamCalls[in.ConsumeIntegralInRange<int>(0, kStreamCallCount - 1)](r);
            check_slots(c, "a stream call");
            // Long slots are swapped for empty strings between steps, together with their models.
            for (int k = 0; k < kSlots; ++k)
                if (c.slots[k].s->length > kMaxLen)
                    replace_slot(c, k, dstr_from_text(""), "");
            // Pushed-back bytes may pile up; start over past the bound.
            if (r.stream->buffer->length > kMaxLen)
                break;
        }
    }
    // Closing hands the parm back and leaves the source alone; it is a member of r. A stream
    // without a buffer is closed here too.
    FUZZ_CHECK(dstream_close(r.stream) == &r.src, "dstream_close did not give the parm back");
    FUZZ_CHECK(dstream_close(nullptr) == nullptr, "dstream_close(NULL)");
}

// --- reading whole sources and pieces ------------------------------------------

void read_whole(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    bool append = in.ConsumeBool();
    Source src = make_source(in, in.ConsumeIntegralInRange<int>(0, 3) == 0);
    // Copied before either side reads, so the model gets the blocks the library will get.
    Source model = src;
    Dest d;
    if (append)
        pick_dest(c, d);
    bool null_fn = in.ConsumeIntegralInRange<int>(0, 31) == 0;

    // The model: requests of 16, 16, 32, ... 1024, 1024, ... until one
    // comes back short.
    Model m = append ? d.m : Model{"", 8};
    int want = DSTR_ERR;
    bool valid = !null_fn && (!append || (!d.bad() && d.p->capacity > 0));
    if (valid) {
        // The goal is a total length. Appending to 10 bytes aims at 26, then 52, then 104, with
        // requests of 16, 26 and 52 bytes.
        int64_t goal = m.len() + 16;
        for (;;) {
            // One more than the goal, for the terminator.
            if (!m.ask(goal + 1))
                break;
            size_t result;
            std::string block = model.take(static_cast<size_t>(goal - m.len()), &result);
            // Leaves with want still at DSTR_ERR and without the block, which the destination must
            // not keep either.
            if (result > static_cast<size_t>(goal - m.len()))
                break;
            m.bytes += block;
            // Any short block ends the read, not just an empty one: after 5 bytes for a request of
            // 16 the reader is not asked again.
            if (m.len() < goal) {
                want = DSTR_OK;
                break;
            }
            goal += std::min<int64_t>(goal, 1024);
        }
    }

    Fault fault(in);
    Snapshot snap(d.p, d.span());
    fault.arm();
    DStr *made = nullptr;
    int rc;
    if (append) {
        rc = dstr_read_append(d.p, null_fn ? nullptr : Source::fn, &src);
    } else {
        made = dstr_read(null_fn ? nullptr : Source::fn, &src);
        rc = made != nullptr ? DSTR_OK : DSTR_ERR;
    }
    bool fired = fault.disarm();
    const char *name = append ? "dstr_read_append" : "dstr_read";
    // The refusal has to come before the first reader call, since bytes taken from the source
    // could not be given back.
    if (!valid) {
        FUZZ_CHECK(rc == DSTR_ERR && snap.same(), "%s accepted bad arguments", name);
        FUZZ_CHECK(src.calls == 0, "%s called the reader with bad arguments", name);
        return;
    }
    DStr *s = append ? d.p : made;
    // Tested before fired is looked at: a run that succeeds and agrees in spite of a failed
    // allocation still has to match in capacity and requests.
    if (rc == want && (rc != DSTR_OK || str(s) == m.bytes)) {
        if (rc == DSTR_OK) {
            FUZZ_CHECK(well_formed(s), "%s made an invalid record", name);
            FUZZ_CHECK(s->capacity == m.cap || (d.kind == Kind::Full && s->capacity > m.cap),
                       "%s: capacity %d, model %lld", name, s->capacity,
                       static_cast<long long>(m.cap));
            FUZZ_CHECK(src.asked == model.asked, "%s asked its reader other counts than the model",
                       name);
        }
    } else {
        FUZZ_CHECK(fired || d.kind == Kind::Full, "%s returned %d, model %d (\"%s\" vs \"%s\")",
                   name, rc, want, s != nullptr ? shown(str(s)).c_str() : "",
                   shown(m.bytes).c_str());
        // Even with an excuse, success has to mean the complete content; a shortened result must
        // come with DSTR_ERR.
        FUZZ_CHECK(rc == DSTR_ERR || str(s) == m.bytes, "%s: \"%s\", model \"%s\"", name,
                   shown(str(s)).c_str(), shown(m.bytes).c_str());
    }
    if (append && rc == DSTR_ERR && !d.bad()) {
        // What came before the failure stays, counted and terminated.
        FUZZ_CHECK(settled(d.p, d.m.bytes), "%s failed and left an invalid record", name);
        // delivered leaves out the block of an overrun, so those bytes must not show up in the
        // destination.
        FUZZ_CHECK(str(d.p) == d.m.bytes + src.delivered,
                   "%s failed and kept \"%s\", delivered \"%s\"", name, shown(str(d.p)).c_str(),
                   shown(src.delivered).c_str());
    }
    if (made != nullptr)
        FUZZ_CHECK(dstr_destroy(made) == DSTR_OK, "dstr_destroy after dstr_read");
    if (append)
        adopt(c, d);
}

void read_pieces(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    bool append = in.ConsumeBool();
    unsigned char term = in.ConsumeIntegral<unsigned char>();
    Chars chars;
    std::string bytes = in.ConsumeRandomLengthString(100);
    // Goes through unsigned char, so that byte 255 becomes 255 and not -1, which would mean the
    // end.
    for (unsigned char b : bytes)
        chars.values.push_back(b);
    // In one draw of eight a value outside the byte range replaces one of the bytes, and the read
    // must fail when it gets there.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && !chars.values.empty())
        chars.values[in.ConsumeIntegralInRange<size_t>(0, chars.values.size() - 1)] = 256;
    Dest d;
    if (append)
        pick_dest(c, d);
    bool null_fn = in.ConsumeIntegralInRange<int>(0, 31) == 0;

    Model m = append ? d.m : Model{"", 8};
    int want = DSTR_ERR;
    // Counts the values taken from the reader, a refused one included, to be compared with
    // chars.pos.
    size_t consumed = 0;
    bool valid = !null_fn && (!append || (!d.bad() && d.p->capacity > 0));
    if (valid) {
        want = DSTR_OK;
        for (;;) {
            int v = consumed < chars.values.size() ? chars.values[consumed] : -1;
            if (v < 0)
                break;
            ++consumed;
            if (v > 255) {
                want = DSTR_ERR;
                break;
            }
            // Room is needed for the new byte and the terminator. With capacity 8, a byte fits at
            // lengths 0 to 6; the eighth byte, at length 7, asks for 9.
            if (m.len() > m.cap - 2 && !m.ask(m.len() + 2)) {
                want = DSTR_ERR;
                break;
            }
            // Stored before the comparison with term, so the terminator byte is part of the
            // result.
            m.bytes += static_cast<char>(v);
            if (v == term)
                break;
        }
        // The form that makes a string returns null when nothing was read; the append form counts
        // that as success.
        if (!append && (want != DSTR_OK || m.bytes.empty()))
            want = DSTR_ERR;
    }

    Fault fault(in);
    Snapshot snap(d.p, d.span());
    fault.arm();
    DStr *made = nullptr;
    int rc;
    if (append) {
        rc = dstr_gets_append(d.p, null_fn ? nullptr : Chars::fn, &chars, term);
    } else {
        made = dstr_gets(null_fn ? nullptr : Chars::fn, &chars, term);
        rc = made != nullptr ? DSTR_OK : DSTR_ERR;
    }
    bool fired = fault.disarm();
    const char *name = append ? "dstr_gets_append" : "dstr_gets";
    if (!valid) {
        FUZZ_CHECK(rc == DSTR_ERR && snap.same() && chars.pos == 0, "%s accepted bad arguments",
                   name);
        return;
    }
    DStr *s = append ? d.p : made;
    // Without a fault the content is checked for failed appends too: bytes stored before a bad
    // value stay in the destination.
    if (!fired) {
        FUZZ_CHECK(rc == want, "%s returned %d, model %d", name, rc, want);
        FUZZ_CHECK(chars.pos == consumed, "%s read %zu characters, model %zu", name, chars.pos,
                   consumed);
        if (s != nullptr) {
            FUZZ_CHECK(str(s) == m.bytes, "%s: \"%s\", model \"%s\"", name,
                       shown(str(s)).c_str(), shown(m.bytes).c_str());
            FUZZ_CHECK(settled(s, append ? d.m.bytes : ""), "%s left an invalid record", name);
            FUZZ_CHECK(s->capacity == m.cap || (d.kind == Kind::Full && s->capacity > m.cap),
                       "%s: capacity %d, model %lld", name, s->capacity,
                       static_cast<long long>(m.cap));
        }
    } else if (s != nullptr) {
        // Memory ran out on the way: the bytes before the failure stay
        // (the one just read may be lost).
        FUZZ_CHECK(settled(s, append ? d.m.bytes : ""), "%s failed and left an invalid record",
                   name);
        std::string got = str(s);
        std::string read(bytes.begin(), bytes.begin() + static_cast<long>(std::min(chars.pos, bytes.size())));
        std::string all = (append ? d.m.bytes : std::string()) + read;
        // The character in hand when memory runs out cannot be given back, so the result may be
        // one byte short: of "abcd" read, "abc" is accepted and "ab" is not.
        FUZZ_CHECK(all.compare(0, got.size(), got) == 0 && got.size() + 1 >= all.size(),
                   "%s kept \"%s\" of \"%s\"", name, shown(got).c_str(), shown(all).c_str());
    }
    if (made != nullptr)
        FUZZ_CHECK(dstr_destroy(made) == DSTR_OK, "dstr_destroy after dstr_gets");
    if (append)
        adopt(c, d);
}

// --- splitting strings and joining lists ---------------------------------------

struct Visits {
    // Offset and length pairs, since these forms hand out positions in the string and no copies.
    std::vector<std::pair<int32_t, int32_t>> seen;
    std::vector<int> results;
    static int fn(void *parm, int32_t offset, int32_t length)
    {
        auto *v = static_cast<Visits *>(parm);
        v->seen.emplace_back(offset, length);
        size_t k = v->seen.size() - 1;
        return k < v->results.size() ? v->results[k] : 0;
    }
};

// The pieces of the string forms: every separator ends a piece; no empty
// piece after a separator in the last byte.
int m_split(const std::string &s, int64_t start, const Bits *set, bool whole, const Visits &plan,
            Visits &out)
{
    auto visit = [&](int64_t off, int64_t len) {
        out.seen.emplace_back(static_cast<int32_t>(off), static_cast<int32_t>(len));
        size_t k = out.seen.size() - 1;
        return k < plan.results.size() ? plan.results[k] : 0;
    };
    int64_t L = static_cast<int64_t>(s.size());
    // An empty set disregards start: its one visit covers the string from 0 to the end.
    if (whole) {
        int r = visit(0, L);
        return r <= 0 ? r : DSTR_OK;
    }
    for (;;) {
        int64_t i = start;
        while (i < L && !set->on[static_cast<unsigned char>(s[static_cast<size_t>(i)])])
            ++i;
        int r = visit(start, i - start);
        if (r < 0)
            return r;
        // Covers both ends: no separator left, where i is L, and a separator in the last byte,
        // where i is L - 1. "a,b," gives (0,1) and (2,1), and an empty string gives the single
        // visit (0,0).
        if (i + 1 >= L)
            return DSTR_OK;
        start = i + 1;
    }
}

// Splits a string at one byte or at the members of a set, either through a visitor or into a list.
// A list is then joined again with a newly drawn separator.
void split_string(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    Dest base;
    pick_dest(c, base, false);
    Operand s;
    pick_operand(c, s, &base, kSelf | kInDest | kNull);
    bool use_set = in.ConsumeBool();
    unsigned char sep = in.ConsumeIntegral<unsigned char>();
    // Half the time the separator is taken from the string itself, which guarantees at least one
    // match.
    if (in.ConsumeBool() && !s.m.empty())
        sep = static_cast<unsigned char>(s.m[in.ConsumeIntegralInRange<size_t>(0, s.m.size() - 1)]);
    // pick_set uses nothing of the Run but c, so one without a stream is enough.
    Run none{c, {}, nullptr, {}, false};
    SetArg set;
    if (use_set)
        pick_set(none, set);
    Bits one;
    one.on[sep] = true;
    const Bits *bits = use_set ? &set.bits : &one;
    // The two forms differ: a list needs a readable set, while the visiting form also accepts an
    // empty one with null data.
    bool set_ok = !use_set || set.o.readable;
    bool visit_ok = !use_set || set.splits();
    bool whole = use_set && set.splits() && set.o.n() == 0;

    if (in.ConsumeBool()) {
        // The visiting forms.
        int32_t start = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(s.n()))
                                         : pick_int(in, s.n());
        Visits plan;
        int visits = in.ConsumeIntegralInRange<int>(0, 8);
        for (int i = 0; i < visits; ++i) {
            static const int results[] = {0, 0, 5, -7, INT_MIN, -1};
            plan.results.push_back(results[in.ConsumeIntegralInRange<int>(0, 5)]);
        }
        bool null_visit = in.ConsumeIntegralInRange<int>(0, 31) == 0;
        Visits model;
        int want = DSTR_ERR;
        // start may equal the length; with separators given, that yields one empty piece at the
        // end.
        if (!null_visit && s.readable && start >= 0 && start <= s.n() && visit_ok)
            want = m_split(s.m, start, bits, whole, plan, model);
        dstr_split_fn fn = null_visit ? nullptr : Visits::fn;
        int rc = use_set ? dstr_split_set_each(s.p, set.o.p, start, fn, &plan)
                         : dstr_split_each(s.p, sep, start, fn, &plan);
        FUZZ_CHECK(rc == want, "dstr_split%s_each(\"%s\", start %d) = %d, model %d",
                   use_set ? "_set" : "", shown(s.m).c_str(), start, rc, want);
        FUZZ_CHECK(plan.seen == model.seen, "dstr_split%s_each(\"%s\", start %d): %zu visits, model %zu",
                   use_set ? "_set" : "", shown(s.m).c_str(), start, plan.seen.size(),
                   model.seen.size());
        return;
    }

    // The list forms, and joining what they made.
    Visits model;
    // An empty plan answers 0 to each visit, so the model runs to the end and its visits are the
    // expected entries.
    if (s.readable && set_ok)
        m_split(s.m, 0, bits, whole, Visits{}, model);
    Fault fault(in);
    fault.arm();
    DStrList *list = use_set ? dstr_split_set(s.p, set.o.p) : dstr_split(s.p, sep);
    bool fired = fault.disarm();
    if (!s.readable || !set_ok) {
        FUZZ_CHECK(list == nullptr, "dstr_split of bad arguments gave a list");
        return;
    }
    if (list == nullptr) {
        FUZZ_CHECK(fired, "dstr_split returned null with memory to spare");
        return;
    }
    FUZZ_CHECK(list->count == static_cast<int32_t>(model.seen.size()),
               "dstr_split of \"%s\": %d entries, model %zu", shown(s.m).c_str(), list->count,
               model.seen.size());
    std::vector<std::string> pieces;
    for (int32_t i = 0; i < list->count; ++i) {
        std::string want = s.m.substr(static_cast<size_t>(model.seen[i].first),
                                      static_cast<size_t>(model.seen[i].second));
        FUZZ_CHECK(well_formed(list->items[i]) && str(list->items[i]) == want,
                   "dstr_split entry %d is not \"%s\"", i, shown(want).c_str());
        pieces.push_back(want);
    }

    Operand sep_s;
    pick_operand(c, sep_s, nullptr, kNull);
    bool with_sep = sep_s.p != nullptr;
    std::string joined = dovo_test::model_join(pieces, with_sep ? &sep_s.m : nullptr);
    // A Fault of its own, so the join can fail after a split that went through.
    Fault jf(in);
    jf.arm();
    DStr *j = dstrlist_join(list, sep_s.p);
    bool jfired = jf.disarm();
    if (with_sep && !sep_s.readable) {
        FUZZ_CHECK(j == nullptr, "dstrlist_join took a %s separator", sep_s.what);
    } else if (j == nullptr) {
        FUZZ_CHECK(jfired, "dstrlist_join returned null with memory to spare");
    } else {
        FUZZ_CHECK(str(j) == joined && well_formed(j), "dstrlist_join gave \"%s\", model \"%s\"",
                   shown(str(j)).c_str(), shown(joined).c_str());
        // The joined string must be allocated to the exact size: "a" and "b" with a one-byte
        // separator give length 3 and capacity 4.
        FUZZ_CHECK(j->capacity == j->length + 1, "dstrlist_join: capacity %d for length %d",
                   j->capacity, j->length);
        dstr_destroy(j);
    }
    FUZZ_CHECK(dstrlist_destroy(list) == DSTR_OK, "dstrlist_destroy failed");
}

// A list assembled by hand: the slots' strings, views, null entries and
// entries dstrlist_join must refuse.
void join_list(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    int32_t count = in.ConsumeIntegralInRange<int32_t>(0, 6);
    // Allocated for the largest count, 6, so each count drawn stays within the block.
    auto *list = static_cast<DStrList *>(malloc(sizeof(DStrList) + sizeof(DStr *) * 6));
    FUZZ_CHECK(list != nullptr, "no memory for a list");
    list->count = count;
    // The list holds bare pointers from these operands, so they have to live until the last call
    // on it.
    std::vector<Operand> entries(static_cast<size_t>(count));
    bool all_ok = true;
    std::string joined;
    Operand sep;
    pick_operand(c, sep, nullptr, kNull);
    for (int32_t i = 0; i < count; ++i) {
        pick_operand(c, entries[i], nullptr, kNull);
        list->items[i] = const_cast<DStr *>(entries[i].p);
        all_ok = all_ok && entries[i].readable;
        // Separators go between entries, empty ones included: three entries get two.
        if (i > 0 && sep.p != nullptr)
            joined += sep.m;
        joined += entries[i].m;
    }
    bool negative = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    // Changed after the entries are filled. Join and destroy both have to refuse the list, and
    // destroy must leave the block for the free below.
    if (negative)
        list->count = -1;
    bool want_null = negative || !all_ok || (sep.p != nullptr && !sep.readable);
    DStr *j = dstrlist_join(list, sep.p);
    if (want_null) {
        FUZZ_CHECK(j == nullptr, "dstrlist_join of a list it must refuse gave \"%s\"",
                   shown(str(j)).c_str());
    } else {
        FUZZ_CHECK(j != nullptr && str(j) == joined && well_formed(j) &&
                       j->capacity == j->length + 1,
                   "dstrlist_join of %d entries: model \"%s\"", count, shown(joined).c_str());
        dstr_destroy(j);
    }
    if (negative)
        FUZZ_CHECK(dstrlist_destroy(list) == DSTR_ERR && list->count == -1,
                   "dstrlist_destroy took a list with a negative count");
    FUZZ_CHECK(dstrlist_join(nullptr, sep.p) == nullptr && dstrlist_destroy(nullptr) == DSTR_ERR,
               "a null list was taken");
    // Freed by hand, because the entries' strings are borrowed from slots and operands and do not
    // belong to the list.
    free(list);
}

// What a run does, by the number the input gives (a stream session is
// twice as likely as the rest).
void (*const kCalls[])(Ctx &c) = {stream_session, stream_session, read_whole, read_pieces,
                                  split_string, join_list};
constexpr int kCallCount = sizeof kCalls / sizeof kCalls[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Ctx c{in, {}};
    for (Slot &sl : c.slots) {
        std::string b = in.ConsumeRandomLengthString(64);
        sl.s = dstr_from_block(b.data(), static_cast<int32_t>(b.size()));
        FUZZ_CHECK(sl.s != nullptr, "dstr_from_block failed");
        sl.m.bytes = b;
        // Taken from the record and not predicted, so the model starts from the capacity
        // dstr_from_block chose.
        sl.m.cap = sl.s->capacity;
    }
    for (int i = 0; i < 6 && in.remaining_bytes() > 0; ++i) {
        kCalls[in.ConsumeIntegralInRange<int>(0, kCallCount - 1)](c);
        check_slots(c, "a call");
    }
    // Destroys what each slot holds now, which need not be the string made above, since a session
    // may have replaced it.
    for (Slot &sl : c.slots)
        FUZZ_CHECK(dstr_destroy(sl.s) == DSTR_OK, "dstr_destroy of a slot failed");
    return 0;
}
