// The owner's incremental transfers: the table of those under way, the
// size of their pieces, and the turns they are served in. Nothing here
// talks to the server: the owner passes in its clock and the writes to a
// requestor's property, and tells of what its events bring (a piece taken,
// a window gone, a request of ours failed).
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace x11 {

// Texts above the first piece go by INCR. A transfer's pieces start at the
// first size, so that a requestor that stops early has cost the server
// little, and double with every piece taken up to the largest, never above
// what the server takes in one request: fewer exchanges make a large paste
// quicker. Some requestors read a piece with a single request for at most
// 4,000,000 bytes and lose the rest, so the largest stays well below that.
constexpr size_t kFirstPiece = 256 * 1024;
constexpr size_t kLargestPiece = 2 * 1024 * 1024;

// A requestor that takes nothing we placed for this long has gone away, or
// never meant to take the text: its transfer is dropped.
constexpr int kTransferTimeoutMs = 5000;

// Transfers served at once, with pieces of full size: the server holds at
// most this many of our largest pieces.
constexpr int kMaxActive = 32;

// A requestor's share of them. One program asking into many properties and
// taking nothing holds no more than this, and the others go on; its other
// transfers wait like those of everyone else.
constexpr int kActivePerRequestor = 4;

// Transfers beyond those wait for a turn, a few words each; a request
// beyond these is refused.
constexpr int kMaxTransfers = 4096;

// A waiting transfer gets a small piece when its requestor has waited this
// long: requestors give up on an owner that keeps them waiting a few
// seconds for a piece, and a waiting one is not to be given up.
constexpr int kKeepAliveMs = 1000;
constexpr size_t kKeepAlivePiece = 16 * 1024;

// What the table asks of the owner, each called with parm.
struct TransferIo {
    // Milliseconds of a monotonic clock.
    int64_t (*now_ms)(void *parm);
    // Replaces the requestor's property with n items of `format` bits;
    // returns the request's sequence number, by which a failure is told.
    unsigned (*place)(void *parm, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                      uint8_t format, uint32_t n, const void *data);
    // Starts (on) or stops telling of the window's property changes and
    // its end: they concern us only while a transfer to it is under way.
    void (*watch)(void *parm, xcb_window_t window, bool on);
    void *parm;
};

// Where an INCR transfer stands. The text goes to the requestor's property
// piece by piece, each after the requestor took (deleted) the one before.
enum class Stage : uint8_t {
    OFFERED,  // the INCR property is placed; taking it asks for the first piece
    READY,    // the requestor took the last one: the next piece is ours to place
    PLACED,   // a piece is on the property, not yet taken
};

struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    uint32_t client = 0;  // whose share the transfer counts in
    Stage stage = Stage::OFFERED;
    bool active = false;      // served at once, or waiting for its turn
    size_t offset = 0;
    size_t piece = 0;         // the size of the next full piece
    int64_t since_ms = 0;     // when the stage began
    uint64_t arrival = 0;     // the order of the requests, for the turns
    unsigned sequence = 0;    // our last request on the property: an error to it ends the transfer
};

struct Transfers {
    TransferIo io = {};
    const unsigned char *text = nullptr;
    size_t len = 0;
    xcb_atom_t incr = XCB_NONE;  // the type of the offer
    uint32_t id_mask = 0;        // the resource id bits a client chooses itself
    size_t first_piece = 0;      // set by transfers_fit
    size_t largest_piece = 0;
    Transfer *table = nullptr;  // kMaxTransfers of them, count in use
    int count = 0;
    int active = 0;
    uint64_t arrivals = 0;
};

// An empty table for the len bytes of text, offered with the INCR atom
// `incr` on a server whose clients choose the id bits of id_mask; false
// when there is no memory for it (it then starts no transfer).
bool transfers_init(Transfers *ts, const TransferIo &io, const unsigned char *text, size_t len,
                    xcb_atom_t incr, uint32_t id_mask);

// Frees the table; the transfers under way are forgotten.
void transfers_release(Transfers *ts);

// Sizes the pieces for a server that takes requests of max_request_bytes.
void transfers_fit(Transfers *ts, size_t max_request_bytes);

// Whether the text goes by INCR rather than in one piece.
inline bool transfers_incremental(const Transfers *ts) { return ts->len > ts->first_piece; }

// Offers the text by INCR into the requestor's property (of `type` once
// it comes); a requestor asking again into the same property starts over.
// False when the table is full.
bool transfers_start(Transfers *ts, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type);

// The requestor deleted the property: the piece on it (or the offer) is
// taken, and the next one is due.
void transfers_taken(Transfers *ts, xcb_window_t requestor, xcb_atom_t property);

// The requestor's window is gone (destroyed, or an error naming it): its
// transfers are dropped.
void transfers_drop_window(Transfers *ts, xcb_window_t requestor);

// A request of ours failed: the property it wrote to is no atom, the server
// had no memory for it, the window is gone. Its transfer ends at once.
void transfers_drop_failed(Transfers *ts, unsigned sequence);

// Does what is due: drops the transfers whose requestor has taken nothing
// for kTransferTimeoutMs, gives the places among those served at once in
// turn, and places the pieces due.
void transfers_serve(Transfers *ts);

// Milliseconds until a transfer goes stale or a waiting one is due a
// piece; -1 when none will.
int transfers_until_due(const Transfers *ts);

}  // namespace x11
