// The X11 owner's incremental transfers on a clock of the test's own: the
// pieces placed are recorded in place of the server, and requestors are
// played by deleting (taking) what was placed for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "x11/x11_transfers.h"

namespace {

using namespace x11;

constexpr xcb_atom_t kIncr = 100;
constexpr xcb_atom_t kUtf8 = 101;
constexpr xcb_atom_t kProp = 200;  // the first property a requestor asks into

// The server's split of resource ids: the bits above the mask tell clients
// apart. A client's windows are window(k, 0), window(k, 1), ...
constexpr uint32_t kIdMask = 0x001fffff;
constexpr xcb_window_t window(uint32_t client, uint32_t n)
{
    return ((client + 1) << 21) | (n + 1);
}

// The largest request of a server with BIG-REQUESTS (16 MiB), and of one
// without it (65535 words).
constexpr size_t kBigRequests = 16u << 20;
constexpr size_t kSmallRequests = 65535 * 4;

struct Placed {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    uint8_t format;
    uint32_t n;
    size_t offset;  // of the bytes in the text; for the offer, the size it tells
    unsigned sequence;
};

class X11Transfers : public ::testing::Test {
protected:
    int64_t now = 1000000;
    unsigned sequence = 0;
    std::vector<Placed> placed;
    std::vector<std::pair<xcb_window_t, bool>> watched;
    std::vector<unsigned char> text;
    Transfers ts;

    void TearDown() override { transfers_release(&ts); }

    static int64_t clock(void *parm) { return static_cast<X11Transfers *>(parm)->now; }
    static unsigned place(void *parm, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                          uint8_t format, uint32_t n, const void *data)
    {
        auto *self = static_cast<X11Transfers *>(parm);
        Placed p = {requestor, property, type, format, n, 0, ++self->sequence};
        if (format == 32) {
            uint32_t size;
            std::memcpy(&size, data, sizeof size);
            p.offset = size;
        } else {
            auto *bytes = static_cast<const unsigned char *>(data);
            const unsigned char *begin = self->text.data();
            EXPECT_TRUE(bytes >= begin && bytes + n <= begin + self->text.size());
            p.offset = static_cast<size_t>(bytes - self->text.data());
        }
        self->placed.push_back(p);
        return p.sequence;
    }
    static void watch(void *parm, xcb_window_t w, bool on)
    {
        static_cast<X11Transfers *>(parm)->watched.emplace_back(w, on);
    }

    // A table for len bytes on a server taking requests of max_request.
    void make(size_t len, size_t max_request = kBigRequests)
    {
        text.assign(len, 't');
        const TransferIo io = {clock, place, watch, this};
        ASSERT_TRUE(transfers_init(&ts, io, text.data(), text.size(), kIncr, kIdMask));
        transfers_fit(&ts, max_request);
    }

    bool start(xcb_window_t w, xcb_atom_t p = kProp) { return transfers_start(&ts, w, p, kUtf8); }

    // The requestor takes what lies on its property; the owner then does
    // what is due. What it placed meanwhile.
    std::vector<Placed> take(xcb_window_t w, xcb_atom_t p = kProp)
    {
        transfers_taken(&ts, w, p);
        return serve();
    }
    std::vector<Placed> serve()
    {
        size_t before = placed.size();
        transfers_serve(&ts);
        return {placed.begin() + static_cast<long>(before), placed.end()};
    }
    std::vector<Placed> later(int64_t ms)
    {
        now += ms;
        return serve();
    }

    // The sizes of the pieces a requestor taking every one at once gets,
    // the closing 0 included; the pieces follow each other through the text.
    std::vector<uint32_t> take_all(xcb_window_t w, xcb_atom_t p = kProp)
    {
        std::vector<uint32_t> sizes;
        size_t offset = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            std::vector<Placed> got = take(w, p);
            if (got.empty())
                break;
            EXPECT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].offset, offset);
            EXPECT_EQ(got[0].type, kUtf8);
            offset += got[0].n;
            sizes.push_back(got[0].n);
            if (got[0].n == 0)
                break;
        }
        EXPECT_EQ(offset, text.size());
        return sizes;
    }

    // Full pieces (not keep-alive ones) in `got`, by client.
    static std::map<uint32_t, int> full_pieces(const std::vector<Placed> &got)
    {
        std::map<uint32_t, int> by_client;
        for (const Placed &p : got)
            if (p.format == 8 && p.n > kKeepAlivePiece)
                ++by_client[(p.requestor >> 21) - 1];
        return by_client;
    }
};

constexpr uint32_t K = 1024;

TEST_F(X11Transfers, PiecesDoubleUpToWhatTheServerTakes)
{
    struct Case {
        size_t max_request;
        size_t len;
        bool incremental;
        std::vector<uint32_t> pieces;
    } cases[] = {
        {kBigRequests, 256 * K, false, {}},
        {kBigRequests, 256 * K + 1, true, {256 * K, 1, 0}},
        {kBigRequests, 5 * K * K, true, {256 * K, 512 * K, K * K, 2 * K * K, 5 * K * K / 4, 0}},
        {kBigRequests, 9 * K * K,
         true, {256 * K, 512 * K, K * K, 2 * K * K, 2 * K * K, 2 * K * K, 5 * K * K / 4, 0}},
        // Without BIG-REQUESTS every piece is the largest the server takes.
        {kSmallRequests, 262076, false, {}},
        {kSmallRequests, 600000, true, {262076, 262076, 75848, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_request << " " << c.len);
        placed.clear();
        transfers_release(&ts);
        make(c.len, c.max_request);
        ASSERT_EQ(transfers_incremental(&ts), c.incremental);
        if (!c.incremental)
            continue;
        ASSERT_TRUE(start(window(0, 0)));
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].type, kIncr);
        EXPECT_EQ(placed[0].format, 32);
        EXPECT_EQ(placed[0].n, 1u);
        EXPECT_EQ(placed[0].offset, c.len);
        EXPECT_EQ(take_all(window(0, 0)), c.pieces);
        EXPECT_EQ(ts.count, 0);
    }
}

// The window is watched before the requestor can see the offer, and no
// longer once its last transfer has ended.
TEST_F(X11Transfers, WindowWatchedWhileItsTransfersLast)
{
    make(300 * K);
    xcb_window_t w = window(0, 0);
    ASSERT_TRUE(start(w, kProp));
    ASSERT_TRUE(start(w, kProp + 1));
    using Watch = std::vector<std::pair<xcb_window_t, bool>>;
    EXPECT_EQ(watched, (Watch{{w, true}, {w, true}}));
    take_all(w, kProp);
    EXPECT_EQ(watched.size(), 2u);  // the other goes on
    take_all(w, kProp + 1);
    EXPECT_EQ(watched, (Watch{{w, true}, {w, true}, {w, false}}));
    EXPECT_EQ(transfers_until_due(&ts), -1);
}

// A requestor asking again into the same property starts over, in the
// same place of the table.
TEST_F(X11Transfers, AskingAgainStartsOver)
{
    make(600 * K);
    xcb_window_t w = window(0, 0);
    ASSERT_TRUE(start(w));
    take(w);
    take(w);
    ASSERT_TRUE(start(w));
    EXPECT_EQ(ts.count, 1);
    EXPECT_EQ(take_all(w), (std::vector<uint32_t>{256 * K, 344 * K, 0}));
}

// Places at full speed go first to the requestors that hold the fewest, at
// most kActivePerRequestor to one and kMaxActive in all, however many
// windows a client asks from and whoever asked first.
TEST_F(X11Transfers, PlacesAreSharedBetweenClients)
{
    struct Case {
        const char *what;
        std::vector<int> asks;  // transfers asked by client 0, 1, ... in that order
        std::vector<int> served;
    } cases[] = {
        {"one client", {10}, {4}},
        {"one asking after", {10, 1}, {4, 1}},
        {"several", {6, 2, 5}, {4, 2, 4}},
        // 32 places among 10 clients: 3 each, and the 2 left to the
        // clients whose requests came first.
        {"more than the places", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {4, 4, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        placed.clear();
        transfers_release(&ts);
        make(4 * K * K);
        for (uint32_t client = 0; client < c.asks.size(); ++client)
            for (int i = 0; i < c.asks[client]; ++i)
                ASSERT_TRUE(start(window(client, static_cast<uint32_t>(i % 2)), kProp + i));
        std::vector<Placed> got;
        for (uint32_t client = 0; client < c.asks.size(); ++client)
            for (int i = 0; i < c.asks[client]; ++i)
                transfers_taken(&ts, window(client, static_cast<uint32_t>(i % 2)), kProp + i);
        got = serve();
        std::map<uint32_t, int> want;
        int places = 0;
        for (uint32_t client = 0; client < c.served.size(); ++client) {
            want[client] = c.served[client];
            places += c.served[client];
        }
        EXPECT_EQ(full_pieces(got), want);
        EXPECT_EQ(got.size(), static_cast<size_t>(places));
        EXPECT_EQ(ts.active, places);
    }
}

// A place freed goes to the requestor holding the fewest, before the
// waiting transfers of the one whose transfer ended, though they came first.
TEST_F(X11Transfers, FreedPlaceGoesToTheRequestorWithFewest)
{
    make(300 * K);
    for (uint32_t client = 0; client < 8; ++client)
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(start(window(client, 0), kProp + i));
            transfers_taken(&ts, window(client, 0), kProp + i);
        }
    serve();
    ASSERT_EQ(ts.active, kMaxActive);
    xcb_window_t late = window(8, 0);
    ASSERT_TRUE(start(late));
    std::vector<Placed> got = take(late);
    EXPECT_TRUE(got.empty());

    // Client 0's first transfer ends: its place goes to the late client,
    // not to client 0's fifth transfer.
    EXPECT_EQ(take(window(0, 0), kProp).size(), 1u);  // the rest of the text
    got = take(window(0, 0), kProp);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Placed &p) { return p.n == 0; }), 1);
    EXPECT_EQ(full_pieces(got), (std::map<uint32_t, int>{{8, 1}}));
    EXPECT_EQ(ts.active, kMaxActive);
}

// A transfer waiting for its turn gets a small piece once its requestor
// has waited kKeepAliveMs, and the closing piece without waiting.
TEST_F(X11Transfers, WaitingTransfersGetKeepAlivePieces)
{
    // Pieces of 20000 bytes: a waiting transfer's keep-alive pieces reach
    // the end of the text.
    make(20100, 20000 + 64);
    xcb_window_t hog = window(0, 0);
    for (int i = 0; i <= kActivePerRequestor; ++i) {
        ASSERT_TRUE(start(hog, kProp + i));
        transfers_taken(&ts, hog, kProp + i);
    }
    xcb_atom_t waiting = kProp + kActivePerRequestor;
    EXPECT_EQ(serve().size(), static_cast<size_t>(kActivePerRequestor));
    EXPECT_EQ(transfers_until_due(&ts), kKeepAliveMs);

    EXPECT_TRUE(later(kKeepAliveMs - 1).empty());
    EXPECT_EQ(transfers_until_due(&ts), 1);
    std::vector<Placed> got = later(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].property, waiting);
    EXPECT_EQ(got[0].n, kKeepAlivePiece);

    // Taken after a while: the next one a full wait after that.
    now += 300;
    EXPECT_TRUE(take(hog, waiting).empty());
    EXPECT_TRUE(later(kKeepAliveMs - 1).empty());
    got = later(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].n, text.size() - kKeepAlivePiece);
    // Nothing left to send: the closing piece comes at once.
    got = take(hog, waiting);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].n, 0u);
    EXPECT_EQ(ts.count, kActivePerRequestor);
}

// A requestor that takes nothing for kTransferTimeoutMs loses its transfer,
// whatever it left untaken; a transfer waiting for us never times out.
TEST_F(X11Transfers, StalledTransfersAreDropped)
{
    struct Case {
        const char *what;
        int pieces_taken;  // -1: not even the offer
    } cases[] = {{"the offer untaken", -1}, {"the first piece untaken", 0}, {"a later piece", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        transfers_release(&ts);
        watched.clear();
        make(8 * K * K);
        xcb_window_t w = window(0, 0), other = window(1, 0);
        ASSERT_TRUE(start(w));
        ASSERT_TRUE(start(other));
        for (int i = 0; i <= c.pieces_taken; ++i)
            take(w);
        transfers_taken(&ts, other, kProp);  // served, but never taken further
        now += 10;
        serve();

        EXPECT_TRUE(later(kTransferTimeoutMs - 11).empty());
        EXPECT_EQ(ts.count, 2);
        EXPECT_EQ(transfers_until_due(&ts), 1);
        later(1);
        ASSERT_EQ(ts.count, 1);
        EXPECT_EQ(ts.table[0].requestor, other);
        EXPECT_EQ(watched.back(), std::make_pair(w, false));
        // Its property deleted later starts nothing.
        EXPECT_TRUE(take(w).empty());
    }

    // Beyond its share, a requestor that takes what it gets waits for its
    // turn as long as it takes.
    transfers_release(&ts);
    make(8 * K * K, 20000 + 64);
    xcb_window_t hog = window(2, 0);
    for (int i = 0; i <= kActivePerRequestor; ++i) {
        ASSERT_TRUE(start(hog, kProp + i));
        take(hog, kProp + i);
    }
    for (int64_t t = 0; t < 3 * kTransferTimeoutMs; t += kKeepAliveMs) {
        for (int i = 0; i < kActivePerRequestor; ++i)
            take(hog, kProp + i);
        take(hog, kProp + kActivePerRequestor);
        later(kKeepAliveMs);
    }
    EXPECT_EQ(ts.count, kActivePerRequestor + 1);

    // The owner itself kept busy beyond the timeout: the transfers whose
    // requestors left their pieces go, the one that took its piece stays
    // and is served in a freed place.
    for (int i = 0; i < kActivePerRequestor; ++i)
        take(hog, kProp + i);
    now += kKeepAliveMs;
    transfers_taken(&ts, hog, kProp + kActivePerRequestor);
    std::vector<Placed> got = later(kTransferTimeoutMs + 1000);
    ASSERT_EQ(ts.count, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].property, kProp + kActivePerRequestor);
    EXPECT_EQ(got[0].n, 20000u);
}

// Up to kMaxTransfers at once; beyond them a new request is refused, while
// one asking again into its property is served.
TEST_F(X11Transfers, TableHoldsAtMostMaxTransfers)
{
    make(300 * K);
    for (int i = 0; i < kMaxTransfers; ++i)
        ASSERT_TRUE(start(window(static_cast<uint32_t>(i % 64), 0), kProp + i));
    size_t placed_before = placed.size();
    EXPECT_FALSE(start(window(99, 0)));
    EXPECT_EQ(placed.size(), placed_before);
    EXPECT_TRUE(start(window(5, 0), kProp + 5));
    EXPECT_EQ(ts.count, kMaxTransfers);

    take_all(window(5, 0), kProp + 5);
    EXPECT_TRUE(start(window(99, 0)));
}

// A requestor gone, by its window's end or by a request to it failing,
// leaves no transfer behind, and its places go to the others.
TEST_F(X11Transfers, VanishedRequestorsAreForgotten)
{
    enum How { DESTROYED, REQUEST_FAILED };
    for (How how : {DESTROYED, REQUEST_FAILED}) {
        SCOPED_TRACE(how == DESTROYED ? "destroyed" : "request failed");
        transfers_release(&ts);
        watched.clear();
        make(8 * K * K);
        xcb_window_t gone = window(0, 0), stays = window(0, 1);
        for (int i = 0; i < kActivePerRequestor; ++i) {
            ASSERT_TRUE(start(gone, kProp + i));
            take(gone, kProp + i);
        }
        ASSERT_TRUE(start(stays));
        transfers_taken(&ts, stays, kProp);
        EXPECT_TRUE(serve().empty());  // beyond the client's share

        if (how == DESTROYED) {
            transfers_drop_window(&ts, gone);
            EXPECT_EQ(watched.back(), std::make_pair(stays, true));  // nothing to unwatch
        } else {
            for (int i = 0; i < kActivePerRequestor; ++i)
                for (auto p = placed.rbegin(); p != placed.rend(); ++p)
                    if (p->requestor == gone && p->property == kProp + static_cast<xcb_atom_t>(i)) {
                        transfers_drop_failed(&ts, p->sequence);
                        break;
                    }
            EXPECT_EQ(watched.back(), std::make_pair(gone, false));
        }
        ASSERT_EQ(ts.count, 1);
        std::vector<Placed> got = serve();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].requestor, stays);
        EXPECT_EQ(got[0].n, 256 * K);
        for (int i = 0; i < kActivePerRequestor; ++i)
            EXPECT_TRUE(take(gone, kProp + i).empty());
    }
}

// An error to an older request of a transfer's is not its last one: the
// transfer goes on.
TEST_F(X11Transfers, OnlyTheLastRequestsFailureEndsATransfer)
{
    make(8 * K * K);
    xcb_window_t w = window(0, 0);
    ASSERT_TRUE(start(w));
    unsigned offer = placed.back().sequence;
    take(w);
    transfers_drop_failed(&ts, offer);
    EXPECT_EQ(ts.count, 1);
    transfers_drop_failed(&ts, placed.back().sequence);
    EXPECT_EQ(ts.count, 0);
}

}  // namespace
