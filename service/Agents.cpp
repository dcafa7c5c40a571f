/*
 * Fixed User-Agent texts, each a byte-array constant built during static initialisation and shared
 * by every request of its kind.
 */
#include "service/Agents.h"

namespace service {

const QByteArray kStreamAgent = QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_14_2) AppleWebKit/537.36 "
                                                  "(KHTML, like Gecko) Chrome/71.0.3578.98 Safari/537.36");
const QByteArray kPageAgent = QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                                "(KHTML, like Gecko) Chrome/87.0.4280.141 Safari/537.36");
const QByteArray kRoomPageAgent
    = QByteArrayLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 "
                        "(KHTML, like Gecko) Chrome/63.0.3239.132 Safari/537.36 QIHU 360SE");
// Unlike the other three, whose browser versions stay fixed at older releases, this value is to be
// raised as new browser releases appear.
const QByteArray kBrowserAgent = QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                                   "(KHTML, like Gecko) Chrome/147.0.0.0 Safari/537.36");

} // namespace service
