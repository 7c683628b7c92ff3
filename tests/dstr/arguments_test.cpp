// Which records each operation refuses, as one table: every operation is
// given the same row of records, from no record at all to a sound one, and
// its column says which of them it takes. A refused record is left exactly
// as it was; the buffers are of exactly their capacity, so that a write at
// or past it shows under the sanitizers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "dstr.h"
#include "dstr_testing.h"
#include "dstream.h"
#include "dstrlist.h"
#include "test_reader.h"

using dovo_test::make;
using dovo_test::TestCharReader;
using dovo_test::TestReader;
using dovo_test::view;

namespace {

// The records every operation is given, in the order of the columns below.
enum Kind { kNull, kNoData, kNegativeLength, kEmptyNoData, kLengthOverCapacity, kView, kCapacityZero, kFull, kSound, kKinds };

const char *const kKindNames[kKinds] = {"no record",   "no buffer",  "length -1", "empty, no buffer",
                                        "length > capacity", "view",      "capacity 0", "length == capacity",
                                        "sound"};

// A record of the kind, its buffer from malloc of exactly what it says it
// has (a view's and an over-long one's: its bytes), holding "abc".
struct Record {
    DStr r{};
    DStr *ptr = &r;
    size_t bytes = 0;  // the buffer's size, for the comparison after a refusal
    bool owned = true;

    explicit Record(Kind k)
    {
        switch (k) {
        case kNull: ptr = nullptr; break;
        case kNoData: r = {8, 3, nullptr}; break;
        case kNegativeLength: r = {8, -1, nullptr}; bytes = 8; break;
        case kEmptyNoData: r = {8, 0, nullptr}; break;
        case kLengthOverCapacity: r = {2, 3, nullptr}; bytes = 4; break;
        case kView: r = {-1, 3, nullptr}; bytes = 4; owned = false; break;
        case kCapacityZero: r = {0, 0, nullptr}; bytes = 1; break;
        case kFull: r = {3, 3, nullptr}; bytes = 3; break;
        case kSound: r = {8, 3, nullptr}; bytes = 8; break;
        default: break;
        }
        if (bytes > 0) {
            r.data = static_cast<unsigned char *>(std::calloc(bytes, 1));
            std::memcpy(r.data, "abc", bytes < 3 ? bytes : 3);
        }
        snapshot_ = r;
        kept_.assign(reinterpret_cast<char *>(r.data), bytes);
    }
    ~Record()
    {
        if (ptr != nullptr)
            std::free(owned ? r.data : snapshot_.data);
    }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    ::testing::AssertionResult unchanged() const
    {
        if (ptr == nullptr)
            return ::testing::AssertionSuccess();
        if (r.capacity != snapshot_.capacity || r.length != snapshot_.length || r.data != snapshot_.data)
            return ::testing::AssertionFailure() << "fields changed";
        if (r.data != nullptr && std::string(reinterpret_cast<char *>(r.data), bytes) != kept_)
            return ::testing::AssertionFailure() << "bytes changed";
        return ::testing::AssertionSuccess();
    }

private:
    DStr snapshot_{};
    std::string kept_;
};

// One operation: true when it refused its record.
struct Row {
    const char *what;
    const char *takes;  // per kind: A when the record is taken, R when refused
    std::function<bool(DStr *)> refused;
};

void check(const Row *rows, size_t n, bool as_destination)
{
    for (size_t i = 0; i < n; i++) {
        const Row &row = rows[i];
        ASSERT_EQ(std::strlen(row.takes), size_t{kKinds}) << row.what;
        for (int k = 0; k < kKinds; k++) {
            Record rec(static_cast<Kind>(k));
            bool refused = row.refused(rec.ptr);
            EXPECT_EQ(refused ? 'R' : 'A', row.takes[k]) << row.what << ", " << kKindNames[k];
            if (refused || !as_destination) {
                EXPECT_TRUE(rec.unchanged()) << row.what << ", " << kKindNames[k];
            }
        }
    }
}

size_t from_text(void *buf, size_t size, size_t count, void *parm)
{
    return TestReader::read(buf, size, count, parm);
}

int next_char(void *parm)
{
    auto *r = static_cast<TestCharReader *>(parm);
    return r->pos < r->values.size() ? r->values[r->pos++] : -1;
}

bool err(int rc)
{
    return rc == DSTR_ERR;
}

// Runs op on a stream over "xy\nz" and closes it.
bool on_stream(const std::function<int(DStream *)> &op)
{
    TestReader reader("xy\nz");
    DStream *stream = dstream_open(from_text, &reader);
    int rc = op(stream);
    dstream_close(stream);
    return rc < 0;
}

int count_piece(void *, int32_t, int32_t)
{
    return 0;
}

int count_stream_piece(void *, int32_t, const DStr *)
{
    return 0;
}

}  // namespace

// The destinations: operations that change or fill the record in place.
TEST(Arguments, DestinationsEachOperationTakes)
{
    DStr xy = view("xy"), b = view("b"), empty = view("");
    //                                  null, no buffer, length -1, empty no buffer, length > capacity,
    //                                  view, capacity 0, length == capacity, sound
    const Row rows[] = {
        {"reserve", "RRRRRRAAA", [](DStr *s) { return err(dstr_reserve(s, 16)); }},
        {"append", "RRRRRRAAA", [&](DStr *s) { return err(dstr_append(s, &xy)); }},
        {"append_char", "RRRRRRAAA", [](DStr *s) { return err(dstr_append_char(s, 'x')); }},
        {"append_text", "RRRRRRAAA", [](DStr *s) { return err(dstr_append_text(s, "xy")); }},
        {"append_block", "RRRRRRAAA", [](DStr *s) { return err(dstr_append_block(s, "xy", 2)); }},
        {"assign", "RRRRRRAAA", [&](DStr *s) { return err(dstr_assign(s, &xy)); }},
        // Emptying stores a terminator at once: a buffer of 0 bytes cannot.
        {"assign of nothing", "RRRRRRRAA", [&](DStr *s) { return err(dstr_assign(s, &empty)); }},
        {"assign_mid", "RRRRRRRAA", [&](DStr *s) { return err(dstr_assign_mid(s, &xy, 0, 2)); }},
        {"delete", "RRRRRRAAA", [](DStr *s) { return err(dstr_delete(s, 0, 1)); }},
        {"set_at", "RRRRRRAAA", [&](DStr *s) { return err(dstr_set_at(s, 1, &xy, '.')); }},
        {"set_at padding", "RRRRRRAAA", [](DStr *s) { return err(dstr_set_at(s, 5, nullptr, '.')); }},
        {"insert", "RRRRRRAAA", [&](DStr *s) { return err(dstr_insert(s, 1, &xy, '.')); }},
        {"replace", "RRRRRRAAA", [&](DStr *s) { return err(dstr_replace(s, 0, 1, &xy, '.')); }},
        {"insert_fill", "RRRRRRAAA", [](DStr *s) { return err(dstr_insert_fill(s, 1, 2, '.')); }},
        // An empty string has nothing to repeat.
        {"repeat_to", "RRRRRRRAA", [](DStr *s) { return err(dstr_repeat_to(s, 5)); }},
        {"replace_all", "RRRRRRAAA", [&](DStr *s) { return err(dstr_replace_all(s, &b, &xy, 0)); }},
        {"to_upper", "RRRRRRAAA", [](DStr *s) { return err(dstr_to_upper(s)); }},
        {"to_lower", "RRRRRRAAA", [](DStr *s) { return err(dstr_to_lower(s)); }},
        // Trimming stores a terminator at the new length, below capacity.
        {"trim", "RRRRRRRRA", [](DStr *s) { return err(dstr_trim(s)); }},
        {"trim_left", "RRRRRRRRA", [](DStr *s) { return err(dstr_trim_left(s)); }},
        {"trim_right", "RRRRRRRRA", [](DStr *s) { return err(dstr_trim_right(s)); }},
        {"format_append", "RRRRRRRAA", [](DStr *s) { return err(dstr_format_append(s, "%s", "xy")); }},
        {"read_append", "RRRRRRRAA",
         [](DStr *s) {
             TestReader r("xy");
             return err(dstr_read_append(s, from_text, &r));
         }},
        {"gets_append", "RRRRRRRAA",
         [](DStr *s) {
             TestCharReader r("xy\n");
             return err(dstr_gets_append(s, next_char, &r, '\n'));
         }},
        {"dstream_read_line", "RRRRRRRAA",
         [](DStr *s) { return on_stream([&](DStream *st) { return dstream_read_line(s, st, '\n'); }); }},
        {"dstream_read_line_append", "RRRRRRRAA",
         [](DStr *s) { return on_stream([&](DStream *st) { return dstream_read_line_append(s, st, '\n'); }); }},
        {"dstream_read_line_set", "RRRRRRRAA",
         [](DStr *s) {
             DStr set = view("\nz");
             return on_stream([&](DStream *st) { return dstream_read_line_set(s, st, &set); });
         }},
        {"dstream_read_line_set_append", "RRRRRRRAA",
         [](DStr *s) {
             DStr set = view("\nz");
             return on_stream([&](DStream *st) { return dstream_read_line_set_append(s, st, &set); });
         }},
        {"dstream_read", "RRRRRRRAA",
         [](DStr *s) { return on_stream([&](DStream *st) { return dstream_read(s, st, 2); }); }},
        {"dstream_read_append", "RRRRRRRAA",
         [](DStr *s) { return on_stream([&](DStream *st) { return dstream_read_append(s, st, 2); }); }},
        // A peek appends through dstr_append, which grows a buffer of 0 bytes.
        {"dstream_peek", "RRRRRRAAA",
         [](DStr *s) { return on_stream([&](DStream *st) { return dstream_peek(s, st); }); }},
    };
    check(rows, sizeof rows / sizeof rows[0], true);
}

// Records that are only read: their capacity plays no part, so a view or a
// record whose length passes its capacity is read like any other. Every
// result below is the one "abc" gives; -1, DSTR_ERR, DSTR_CMP_ERR or NULL
// is the refusal.
TEST(Arguments, ReadOnlyRecordsEachOperationTakes)
{
    auto abc = make("abc");
    DStr b = view("b"), a = view("a"), xy = view("xy");
    auto dest = [] { return make("abc"); };
    auto freed = [](DStr *made) {
        bool refused = made == nullptr;
        dstr_destroy(made);
        return refused;
    };
    auto list_refused = [](DStrList *list) {
        bool refused = list == nullptr;
        dstrlist_destroy(list);
        return refused;
    };
    // The capacity 0 record is empty: a search in it finds nothing, which
    // these rows cannot tell from a refusal.
    //                                null, no buffer, length -1, empty no buffer, length > capacity,
    //                                view, capacity 0, length == capacity, sound
    const Row rows[] = {
        {"append source", "RRRRAAAAA", [&](DStr *s) { return err(dstr_append(dest().get(), s)); }},
        {"assign source", "RRRRAAAAA", [&](DStr *s) { return err(dstr_assign(dest().get(), s)); }},
        {"assign_mid source", "RRRRAAAAA", [&](DStr *s) { return err(dstr_assign_mid(dest().get(), s, 0, 3)); }},
        // No source: only pad.
        {"set_at source", "ARRRAAAAA", [&](DStr *s) { return err(dstr_set_at(dest().get(), 1, s, '.')); }},
        {"insert source", "RRRRAAAAA", [&](DStr *s) { return err(dstr_insert(dest().get(), 1, s, '.')); }},
        {"replace source", "RRRRAAAAA", [&](DStr *s) { return err(dstr_replace(dest().get(), 0, 1, s, '.')); }},
        {"replace_all replacement", "RRRRAAAAA",
         [&](DStr *s) { return err(dstr_replace_all(dest().get(), &b, s, 0)); }},
        {"copy", "RRRRAAAAA", [&](DStr *s) { return freed(dstr_copy(s)); }},
        {"mid", "RRRRAAAAA", [&](DStr *s) { return freed(dstr_mid(s, 0, 2)); }},
        {"to_text", "RRRRAAAAA",
         [](DStr *s) {
             char *t = dstr_to_text(s, '?');
             dstr_free_text(t);
             return t == nullptr;
         }},
        {"compare", "RRRRAAAAA", [&](DStr *s) { return dstr_compare(s, abc.get()) == DSTR_CMP_ERR; }},
        {"compare, second", "RRRRAAAAA", [&](DStr *s) { return dstr_compare(abc.get(), s) == DSTR_CMP_ERR; }},
        {"compare_n", "RRRRAAAAA", [&](DStr *s) { return dstr_compare_n(s, abc.get(), 3) == DSTR_CMP_ERR; }},
        {"compare_nocase", "RRRRAAAAA", [&](DStr *s) { return dstr_compare_nocase(s, abc.get()) == DSTR_CMP_ERR; }},
        {"compare_nocase_n", "RRRRAAAAA",
         [&](DStr *s) { return dstr_compare_nocase_n(s, abc.get(), 3) == DSTR_CMP_ERR; }},
        {"equal", "RRRRAAAAA", [&](DStr *s) { return dstr_equal(s, abc.get()) == DSTR_ERR; }},
        {"equal_nocase", "RRRRAAAAA", [&](DStr *s) { return dstr_equal_nocase(abc.get(), s) == DSTR_ERR; }},
        {"equal_text", "RRRRAAAAA", [](DStr *s) { return dstr_equal_text(s, "abc") == DSTR_ERR; }},
        {"find", "RRRRAARAA", [&](DStr *s) { return dstr_find(s, 0, &b) == -1; }},
        {"find needle", "RRRRAAAAA", [&](DStr *s) { return dstr_find(abc.get(), 0, s) == -1; }},
        {"find_last", "RRRRAARAA", [&](DStr *s) { return dstr_find_last(s, 0, &a) == -1; }},
        {"find_last needle", "RRRRAAAAA", [&](DStr *s) { return dstr_find_last(abc.get(), 0, s) == -1; }},
        {"split", "RRRRAAAAA", [&](DStr *s) { return list_refused(dstr_split(s, 'b')); }},
        {"split_set", "RRRRAAAAA", [&](DStr *s) { return list_refused(dstr_split_set(s, &b)); }},
        {"split_each", "RRRRAAAAA", [](DStr *s) { return err(dstr_split_each(s, 'b', 0, count_piece, nullptr)); }},
        {"split_set_each", "RRRRAAAAA",
         [&](DStr *s) { return err(dstr_split_set_each(s, &xy, 0, count_piece, nullptr)); }},
        {"join entry", "RRRRAAAAA",
         [](DStr *s) {
             DStrList *list = static_cast<DStrList *>(std::malloc(sizeof(DStrList) + sizeof(DStr *)));
             list->count = 1;
             list->items[0] = s;
             DStr *j = dstrlist_join(list, nullptr);
             std::free(list);
             bool refused = j == nullptr;
             dstr_destroy(j);
             return refused;
         }},
        // No separator: nothing between the entries.
        {"join separator", "ARRRAAAAA",
         [](DStr *s) {
             DStr one = view("q");
             DStrList *list = static_cast<DStrList *>(std::malloc(sizeof(DStrList) + 2 * sizeof(DStr *)));
             list->count = 2;
             list->items[0] = list->items[1] = &one;
             DStr *j = dstrlist_join(list, s);
             std::free(list);
             bool refused = j == nullptr;
             dstr_destroy(j);
             return refused;
         }},
        {"dstream_unread", "RRRRAAAAA", [](DStr *s) { return on_stream([&](DStream *st) { return dstream_unread(st, s); }); }},
    };
    check(rows, sizeof rows / sizeof rows[0], false);
}

// The searches for a byte or a set start at a byte: the capacity 0 record,
// which holds none, is refused as every empty string is.
TEST(Arguments, SearchesNeedAByte)
{
    DStr b = view("b"), c = view("c"), abc = view("abc");
    auto hay = make("abcx");
    //                                null, no buffer, length -1, empty no buffer, length > capacity,
    //                                view, capacity 0, length == capacity, sound
    const Row rows[] = {
        {"find_char", "RRRRAARAA", [](DStr *s) { return dstr_find_char(s, 'b') == -1; }},
        {"find_last_char", "RRRRAARAA", [](DStr *s) { return dstr_find_last_char(s, 'b') == -1; }},
        {"find_in_set", "RRRRAARAA", [&](DStr *s) { return dstr_find_in_set(s, 0, &b) == -1; }},
        {"find_not_in_set", "RRRRAARAA", [&](DStr *s) { return dstr_find_not_in_set(s, 0, &c) == -1; }},
        {"find_last_in_set", "RRRRAARAA", [&](DStr *s) { return dstr_find_last_in_set(s, 0, &abc) == -1; }},
        {"find_last_not_in_set", "RRRRAARAA", [&](DStr *s) { return dstr_find_last_not_in_set(s, 0, &b) == -1; }},
        {"charset_build", "RRRRAARAA",
         [](DStr *s) {
             CharSet set;
             return err(charset_build(&set, s));
         }},
        {"find_in_set set", "RRRRAARAA", [&](DStr *s) { return dstr_find_in_set(hay.get(), 0, s) == -1; }},
        {"replace_all find", "RRRRAARAA",
         [&](DStr *s) {
             auto d = make("abc");
             return err(dstr_replace_all(d.get(), s, &b, 0));
         }},
        {"dstream_read_line_set set", "RRRRAARAA",
         [](DStr *s) {
             auto d = make("");
             return on_stream([&](DStream *st) { return dstream_read_line_set(d.get(), st, s); });
         }},
    };
    check(rows, sizeof rows / sizeof rows[0], false);
}

// The separators of a split: an empty set reads no byte, so the visiting
// forms take one without a buffer; dstr_split_set does not.
TEST(Arguments, SeparatorsOfASplit)
{
    auto abc = make("abc");
    //                                null, no buffer, length -1, empty no buffer, length > capacity,
    //                                view, capacity 0, length == capacity, sound
    const Row rows[] = {
        {"split_set_each set", "RRRAAAAAA",
         [&](DStr *s) { return err(dstr_split_set_each(abc.get(), s, 0, count_piece, nullptr)); }},
        {"dstream_split_set_each set", "RRRAAAAAA",
         [](DStr *s) { return on_stream([&](DStream *st) { return dstream_split_set_each(st, s, count_stream_piece, nullptr); }); }},
        {"split_set set", "RRRRAAAAA", [&](DStr *s) {
             DStrList *list = dstr_split_set(abc.get(), s);
             bool refused = list == nullptr;
             dstrlist_destroy(list);
             return refused;
         }},
    };
    check(rows, sizeof rows / sizeof rows[0], false);
}

// Destruction needs a buffer of the record's own; the length is not held
// against the capacity.
TEST(Arguments, DestroyTakesWhatOwnsABuffer)
{
    //               null, no buffer, length -1, empty no buffer, length > capacity,
    //               view, capacity 0, length == capacity, sound
    const char *takes = "RRRRARRAA";
    for (int k = 0; k < kKinds; k++) {
        Record rec(static_cast<Kind>(k));
        DStr *heap = nullptr;
        if (rec.ptr != nullptr) {
            heap = static_cast<DStr *>(std::malloc(sizeof(DStr)));
            *heap = rec.r;
        }
        bool refused = dstr_destroy(heap) == DSTR_ERR;
        EXPECT_EQ(refused ? 'R' : 'A', takes[k]) << kKindNames[k];
        if (refused) {
            if (heap != nullptr) {
                EXPECT_EQ(std::memcmp(heap, &rec.r, sizeof(DStr)), 0) << kKindNames[k];
            }
            std::free(heap);
        } else {
            rec.ptr = nullptr;  // its buffer went with it
        }
    }
}
