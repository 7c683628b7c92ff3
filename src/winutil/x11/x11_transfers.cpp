#include "x11/x11_transfers.h"

#include <algorithm>
#include <cstdlib>

#include "trace.h"

namespace x11 {

namespace {

int64_t now(const Transfers *ts)
{
    return ts->io.now_ms(ts->io.parm);
}

// The client a window belongs to: the server gives each client a range of
// resource ids of its own, told apart by the bits above the mask. A program
// that asks from many windows still has one share.
uint32_t client_of(const Transfers *ts, xcb_window_t w)
{
    return w & ~ts->id_mask;
}

int find_transfer(const Transfers *ts, xcb_window_t requestor, xcb_atom_t property)
{
    for (int i = 0; i < ts->count; ++i)
        if (ts->table[i].requestor == requestor && ts->table[i].property == property)
            return i;
    return -1;
}

// Takes transfer i out of the table; the last one moves into its place.
void remove_transfer(Transfers *ts, int i)
{
    if (ts->table[i].active)
        --ts->active;
    ts->table[i] = ts->table[--ts->count];
}

void end_transfer(Transfers *ts, int i)
{
    xcb_window_t w = ts->table[i].requestor;
    remove_transfer(ts, i);
    for (int k = 0; k < ts->count; ++k)
        if (ts->table[k].requestor == w)
            return;
    ts->io.watch(ts->io.parm, w, false);
}

void place(Transfers *ts, Transfer *t, xcb_atom_t type, uint8_t format, uint32_t n,
           const void *data)
{
    t->sequence = ts->io.place(ts->io.parm, t->requestor, t->property, type, format, n, data);
    t->since_ms = now(ts);
}

// Places the next piece of transfer i, of at most `most` bytes; the
// closing piece of length 0 ends it, for nothing more will be asked of us.
void send_piece(Transfers *ts, int i, size_t most)
{
    Transfer *t = &ts->table[i];
    size_t n = std::min(most, ts->len - t->offset);
    place(ts, t, t->type, 8, static_cast<uint32_t>(n), ts->text + t->offset);
    t->stage = Stage::PLACED;
    t->offset += n;
    if (n == 0)
        end_transfer(ts, i);
}

// Gives free places among the transfers served at once to those waiting
// whose requestors are ready: first to the requestors with the fewest
// places, so that requestors take turns, each in the order its requests
// came, and none beyond its share.
void give_places(Transfers *ts)
{
    // Who holds how many; at most kMaxActive requestors hold any.
    struct Share {
        uint32_t client;
        int places;
    } shares[kMaxActive];
    int clients = 0;
    auto places_of = [&](uint32_t client) {
        for (int k = 0; k < clients; ++k)
            if (shares[k].client == client)
                return shares[k].places;
        return 0;
    };
    auto add_place = [&](uint32_t client) {
        for (int k = 0; k < clients; ++k)
            if (shares[k].client == client) {
                ++shares[k].places;
                return;
            }
        if (clients < kMaxActive)
            shares[clients++] = Share{client, 1};
    };
    for (int i = 0; i < ts->count; ++i)
        if (ts->table[i].active)
            add_place(ts->table[i].client);

    while (ts->active < kMaxActive) {
        int next = -1, next_places = 0;
        for (int i = 0; i < ts->count; ++i) {
            const Transfer &t = ts->table[i];
            if (t.active || t.stage != Stage::READY)
                continue;
            int places = places_of(t.client);
            if (places >= kActivePerRequestor)
                continue;
            if (next < 0 || places < next_places ||
                (places == next_places && t.arrival < ts->table[next].arrival)) {
                next = i;
                next_places = places;
            }
        }
        if (next < 0)
            return;
        ts->table[next].active = true;
        ++ts->active;
        add_place(ts->table[next].client);
    }
}

// Places the pieces that are due: the next full piece of every transfer
// served at once whose requestor is ready (each piece twice the one
// before, up to the largest), and a small one for a waiting requestor
// that has waited kKeepAliveMs. True when a transfer ended, its place free.
bool send_pieces(Transfers *ts)
{
    int64_t t_now = now(ts);
    int before = ts->count;
    for (int i = ts->count - 1; i >= 0; --i) {
        Transfer *t = &ts->table[i];
        if (t->stage != Stage::READY)
            continue;
        if (t->active) {
            size_t n = t->piece;
            t->piece = std::min(2 * t->piece, ts->largest_piece);
            send_piece(ts, i, n);
        } else if (t_now - t->since_ms >= kKeepAliveMs || t->offset == ts->len) {
            send_piece(ts, i, kKeepAlivePiece);
        }
    }
    return ts->count < before;
}

// Drops the transfers whose requestor has taken nothing for
// kTransferTimeoutMs. Those READY wait for us, not for their requestor.
void drop_stale(Transfers *ts)
{
    int64_t t_now = now(ts);
    for (int i = ts->count - 1; i >= 0; --i)
        if (ts->table[i].stage != Stage::READY &&
            t_now - ts->table[i].since_ms >= kTransferTimeoutMs) {
            trace::line("x11: window 0x%x took nothing for %d ms: its transfer dropped",
                        ts->table[i].requestor, kTransferTimeoutMs);
            end_transfer(ts, i);
        }
}

}  // namespace

bool transfers_init(Transfers *ts, const TransferIo &io, const unsigned char *text, size_t len,
                    xcb_atom_t incr, uint32_t id_mask)
{
    *ts = Transfers();
    ts->io = io;
    ts->text = text;
    ts->len = len;
    ts->incr = incr;
    ts->id_mask = id_mask;
    ts->table = static_cast<Transfer *>(std::malloc(kMaxTransfers * sizeof(Transfer)));
    return ts->table != nullptr;
}

void transfers_release(Transfers *ts)
{
    std::free(ts->table);
    ts->table = nullptr;
    ts->count = 0;
    ts->active = 0;
}

void transfers_fit(Transfers *ts, size_t max_request_bytes)
{
    // The fields of ChangeProperty take 28 bytes at most; 64 leaves room.
    ts->largest_piece = std::min(kLargestPiece, max_request_bytes - 64);
    ts->first_piece = std::min(kFirstPiece, ts->largest_piece);
}

bool transfers_start(Transfers *ts, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type)
{
    int i = find_transfer(ts, requestor, property);
    if (i >= 0) {
        remove_transfer(ts, i);
    } else if (ts->count == kMaxTransfers || ts->table == nullptr) {  // full, or no table
        return false;
    }
    Transfer *t = &ts->table[ts->count++];
    *t = Transfer();
    t->requestor = requestor;
    t->property = property;
    t->type = type;
    t->client = client_of(ts, requestor);
    t->piece = ts->first_piece;
    t->arrival = ts->arrivals++;
    ts->io.watch(ts->io.parm, requestor, true);  // before the requestor can see INCR
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(ts->len, UINT32_MAX));
    place(ts, t, ts->incr, 32, 1, &size);
    return true;
}

void transfers_taken(Transfers *ts, xcb_window_t requestor, xcb_atom_t property)
{
    int i = find_transfer(ts, requestor, property);
    if (i < 0 || ts->table[i].stage == Stage::READY)
        return;
    ts->table[i].stage = Stage::READY;
    ts->table[i].since_ms = now(ts);
}

void transfers_drop_window(Transfers *ts, xcb_window_t requestor)
{
    for (int i = ts->count - 1; i >= 0; --i)
        if (ts->table[i].requestor == requestor)
            remove_transfer(ts, i);
}

void transfers_drop_failed(Transfers *ts, unsigned sequence)
{
    for (int i = ts->count - 1; i >= 0; --i)
        if (ts->table[i].sequence == sequence)
            end_transfer(ts, i);
}

void transfers_serve(Transfers *ts)
{
    drop_stale(ts);
    do
        give_places(ts);
    while (send_pieces(ts));
}

int transfers_until_due(const Transfers *ts)
{
    int64_t t_now = now(ts);
    int64_t next = -1;
    for (int i = 0; i < ts->count; ++i) {
        const Transfer &t = ts->table[i];
        int64_t due = t.since_ms + (t.stage == Stage::READY ? kKeepAliveMs : kTransferTimeoutMs);
        int64_t left = std::max<int64_t>(due - t_now, 0);
        if (next < 0 || left < next)
            next = left;
    }
    return static_cast<int>(next);
}

}  // namespace x11
