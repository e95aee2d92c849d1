/*
 * Talks to the X server directly, over the connection Qt already holds, about windows named by
 * their ids. Each request starts from Connection(); without one the functions return false, zero
 * or an empty list, or do nothing. Watch() stores callbacks in a map that an event filter on the
 * application looks up as events come in. The Xinerama heads are kept separately, and Qt's screen
 * signals mark them stale.
 */
#include "platform/qt/x11_host.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace zel::qt::x11 {

namespace {

// Null before the application object exists and on platforms other than X11. The connection stays
// Qt's, so callers must not close it.
xcb_connection_t* Connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// xcb hands out replies from malloc, and the caller has to release them with free, not delete. A
// null reply is fine, since unique_ptr then skips the deleter.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> Own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// Either callback may be empty; the filter tests each before calling it.
struct Watched {
    std::function<void(QSize)> resized;
    std::function<void()> destroyed;
};

// The server's structure events of the watched windows, which Qt passes on
// untouched since they are not its own.
class Watcher : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client with SendEvent; masking it lets those
        // match the same cases.
        switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                auto it = windows.find(e->window);
                // A client listening on a parent also gets this event for its children, with the
                // parent in `event`. Only the copy delivered to the window itself counts, so one
                // change isn't reported twice.
                if (it != windows.end() && e->event == e->window && it->second.resized)
                    it->second.resized(QSize(e->width, e->height));
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                auto it = windows.find(e->window);
                if (it != windows.end()) {
                    // Copied out and the entry erased before the call, so the callback can change
                    // the map, even for this same window, without destroying the function that is
                    // running.
                    auto destroyed = it->second.destroyed;
                    windows.erase(it);
                    if (destroyed) destroyed();
                }
                break;
            }
            default:
                break;
        }
        return false;
    }
    std::map<uint32_t, Watched> windows;
};

// Needs a live application for the first call; Watch() and Unwatch() make sure of it by testing
// Connection() first.
Watcher& TheWatcher() {
    static Watcher* watcher = [] {
        auto* w = new Watcher;  // lives as long as the program
        qGuiApp->installNativeEventFilter(w);
        return w;
    }();
    return *watcher;
}

}  // namespace

bool Connected() {
    return Connection() != nullptr;
}

uint32_t RootWindow() {
    xcb_connection_t* c = Connection();
    if (!c) return 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : 0;
}

// Waits for the server's answer. On failure, as for a window that no longer exists, `size` is left
// untouched.
bool WindowSize(uint32_t window, QSize& size) {
    xcb_connection_t* c = Connection();
    if (!c || window == 0) return false;
    auto reply = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!reply) return false;
    size = QSize(reply->width, reply->height);
    return true;
}

void Watch(uint32_t window, std::function<void(QSize)> resized, std::function<void()> destroyed) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    TheWatcher().windows[window] = {std::move(resized), std::move(destroyed)};
    // Added to what this connection already asks of the window: Qt's own
    // events on the root window go on arriving.
    auto attributes =
        Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // The server replaces this client's whole mask with the new one, so the old bits must be sent
    // again along with the new.
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

void Unwatch(uint32_t window) {
    // Drops only the callbacks. The event mask stays as it was, and later events find no entry and
    // are ignored.
    if (Connection()) TheWatcher().windows.erase(window);
}

void Lower(uint32_t window) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    // With no sibling given, this means the bottom of the whole stack.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_flush(c);
}

namespace {

// The heads as last asked for, until Qt reports a change of screens: the
// pointer's every poll needs them, and each asking waits for the server
// twice.
struct KnownHeads {
    const QObject* app = nullptr;  // whose screen signals clear them
    bool known = false;
    std::vector<QRect> heads;
};

KnownHeads& Known() {
    static KnownHeads known;
    return known;
}

// Connected before any window follows the screens, so that a window told of
// a change asks the server anew.
void ForgetOnScreenChanges() {
    KnownHeads& k = Known();
    // Connects once per application object. The pointer is only compared, and a different
    // application drops the old heads and connects afresh.
    if (k.app == qGuiApp) return;
    k.app = qGuiApp;
    k.known = false;
    if (!qGuiApp) return;
    auto forget = [] { Known().known = false; };
    auto watch = [forget](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, forget);
    };
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                     [forget, watch](QScreen* screen) {
                         forget();
                         // A screen added later needs its own geometry connection, as the loop
                         // below covers only those present now.
                         watch(screen);
                     });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, forget);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, forget);
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
}

std::vector<QRect> AskHeads() {
    std::vector<QRect> heads;
    xcb_connection_t* c = Connection();
    if (!c) return heads;
    // This reply belongs to xcb's own cache and must not be freed, hence no Own() here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xinerama_id);
    if (!extension || !extension->present) return heads;
    auto active = Own(xcb_xinerama_is_active_reply(c, xcb_xinerama_is_active(c), nullptr));
    if (!active || !active->state) return heads;
    auto screens = Own(xcb_xinerama_query_screens_reply(c, xcb_xinerama_query_screens(c), nullptr));
    if (!screens) return heads;
    // Points into the reply's memory, so `screens` has to outlive the loop that copies the
    // rectangles.
    const xcb_xinerama_screen_info_t* info = xcb_xinerama_query_screens_screen_info(screens.get());
    const int count = xcb_xinerama_query_screens_screen_info_length(screens.get());
    for (int i = 0; i < count; ++i)
        heads.emplace_back(info[i].x_org, info[i].y_org, info[i].width, info[i].height);
    return heads;
}

}  // namespace

std::vector<QRect> XineramaHeads() {
    ForgetOnScreenChanges();
    KnownHeads& k = Known();
    // An empty answer is remembered too, so a server without Xinerama isn't asked again on every
    // call.
    if (!k.known) {
        k.heads = AskHeads();
        k.known = true;
    }
    return k.heads;
}

// Reads decimal, or hex after 0x: "0x1F" gives 1 * 16 + 15 = 31. `window` is written only on
// success.
bool ParseWindowId(const std::string& text, uint32_t& window) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    uint64_t value = 0;
    for (char ch : digits) {
        int d;
        if (ch >= '0' && ch <= '9') {
            d = ch - '0';
        } else if (hex && ch >= 'a' && ch <= 'f') {
            d = ch - 'a' + 10;
        } else if (hex && ch >= 'A' && ch <= 'F') {
            d = ch - 'A' + 10;
        } else {
            return false;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked at every digit, so the value never exceeds 32 bits before the next
        // multiplication and the 64-bit sum can't wrap. "4294967296" fails at its last digit.
        if (value > 0xFFFFFFFFu) return false;
    }
    if (digits.empty() || value == 0) return false;
    window = static_cast<uint32_t>(value);
    return true;
}

}  // namespace zel::qt::x11
