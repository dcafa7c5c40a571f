/*
 * Answers questions about the X display through one Xlib connection opened at construction: which
 * top-level window has a title, where a window sits in root coordinates, which innermost narrow
 * windows make up a grid, and what pixels the screen shows. It also sends a close request and
 * warps the pointer, flushing each. Window lists from XQueryTree and images from XGetImage are
 * freed before each method returns.
 */
#include "X11Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <functional>

namespace {

// Prefers the UTF-8 _NET_WM_NAME property and falls back to WM_NAME, decoded in the local 8-bit
// encoding; it is empty when the window has neither.
QString windowTitle(Display* display, Window window)
{
    XTextProperty property;
    QString title;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    if (XGetTextProperty(display, window, &property, netName) && property.value) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
    } else if (XGetWMName(display, window, &property) && property.value) {
        title = QString::fromLocal8Bit(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
    }
    return title;
}

} // namespace

X11Screen::X11Screen()
    : m_display(XOpenDisplay(nullptr))
{ }

X11Screen::~X11Screen()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long X11Screen::findWindow(const QString& title) const
{
    Window root = DefaultRootWindow(m_display);
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // Only direct children of the root are searched, the title must match exactly, and the loop
    // stops at the first viewable match.
    for (unsigned int k = 0; k < count && !found; ++k) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, children[k], &attributes) && attributes.map_state == IsViewable
            && windowTitle(m_display, children[k]) == title)
            found = children[k];
    }
    if (children)
        XFree(children);
    return found;
}

QRect X11Screen::geometry(unsigned long window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child;
    // Translating the window's own (0,0) to the root gives its screen position even when the
    // window is nested; the size comes from the attributes, without the border.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

QSize X11Screen::size() const
{
    return QSize(DisplayWidth(m_display, DefaultScreen(m_display)), DisplayHeight(m_display, DefaultScreen(m_display)));
}

namespace {

// Adds the areas of the viewable windows under window that have no viewable window inside
// them and are narrower than width.
void addNarrowLeaves(Display* display, Window window, int width, QList<Window>& leaves)
{
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int k = 0; k < count; ++k) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[k], &attributes) || attributes.map_state != IsViewable)
            continue;
        const int before = leaves.size();
        addNarrowLeaves(display, children[k], width, leaves);
        // A child counts only when nothing beneath it was added, it is narrower than width, and
        // none of its own children is viewable. For example, a 1280-wide window holds a full-width
        // grid of four 640-wide tiles: the tiles are added, and the grid is not, because its
        // recursion grew the list.
        if (leaves.size() == before && attributes.width < width) {
            Window* grandChildren = nullptr;
            unsigned int grandCount = 0;
            bool hasViewableChild = false;
            if (XQueryTree(display, children[k], &root, &parent, &grandChildren, &grandCount)) {
                for (unsigned int g = 0; g < grandCount && !hasViewableChild; ++g) {
                    XWindowAttributes inner;
                    hasViewableChild
                        = XGetWindowAttributes(display, grandChildren[g], &inner) && inner.map_state == IsViewable;
                }
                if (grandChildren)
                    XFree(grandChildren);
            }
            if (!hasViewableChild)
                leaves.append(children[k]);
        }
    }
    if (children)
        XFree(children);
}

} // namespace

QRect X11Screen::gridArea(unsigned long window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    QList<Window> surfaces;
    // The result is the bounding rectangle of the leaves, so gaps between tiles lie inside it;
    // with no leaf it stays empty.
    addNarrowLeaves(m_display, window, attributes.width, surfaces);
    QRect grid;
    for (Window surface : surfaces)
        grid |= geometry(surface);
    return grid;
}

QList<QRect> X11Screen::topLevelAreas() const
{
    Window root = DefaultRootWindow(m_display);
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    QList<QRect> areas;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
        return areas;
    // XQueryTree lists the children bottom to top, and this order is kept; a top-level window's x
    // and y are relative to the root, so they are screen positions.
    for (unsigned int k = 0; k < count; ++k) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, children[k], &attributes) && attributes.map_state == IsViewable)
            areas.append(QRect(attributes.x, attributes.y, attributes.width, attributes.height));
    }
    if (children)
        XFree(children);
    return areas;
}

QImage X11Screen::grab(const QRect& area) const
{
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), area.x(), area.y(), unsigned(area.width()),
        unsigned(area.height()), AllPlanes, ZPixmap);
    // An empty image comes back when XGetImage fails.
    if (!image)
        return {};
    QImage out(area.size(), QImage::Format_RGB32);
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        // The usual 24-bit TrueColor screen: rows are already in QImage's RGB32 layout.
        for (int y = 0; y < area.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image->data + qptrdiff(y) * image->bytes_per_line);
            auto* target = reinterpret_cast<quint32*>(out.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                target[x] = row[x] | 0xff000000u;
        }
        XDestroyImage(image);
        return out;
    }
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            out.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xff000000u);
    XDestroyImage(image);
    return out;
}

void X11Screen::requestClose(unsigned long window) const
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // The message has the ICCCM close-request form: type WM_PROTOCOLS, format 32, and
    // WM_DELETE_WINDOW in the first word. With no event mask, it goes to the client that created
    // the window.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    // Xlib buffers requests; flushing sends this one at once rather than at the next call that
    // flushes.
    XFlush(m_display);
}

void X11Screen::movePointer(const QPoint& point) const
{
    // With no source window, the pointer jumps to absolute root coordinates from wherever it was.
    XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, point.x(), point.y());
    XFlush(m_display);
}
