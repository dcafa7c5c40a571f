// Bare libVLC players: one instance with default options per stream URL, each playing into
// a plain X window of its own, for a number of seconds. The yardstick for the program's tiles.
//   tiles_baseline SECONDS WIDTH HEIGHT URL...
#include <X11/Xlib.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: tiles_baseline SECONDS WIDTH HEIGHT URL...\n");
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const unsigned width = unsigned(std::atoi(argv[2]));
    const unsigned height = unsigned(std::atoi(argv[3]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tiles_baseline: no X display\n");
        return 1;
    }
    struct Player
    {
        Window window;
        libvlc_instance_t* instance;
        libvlc_media_player_t* player;
    };
    std::vector<Player> players;
    // One window, one libVLC instance and one player for each URL after the three numbers.
    for (int k = 4; k < argc; ++k) {
        const int slot = k - 4;
        // Three windows to a row: slot 4 sits in column 1, row 1, at (width, height).
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), int(width) * (slot % 3),
            int(height) * (slot / 3), width, height, 0, 0, 0);
        XMapWindow(display, window);
        // The window is created and mapped on the server before libVLC is given its id.
        XSync(display, False);
        // A separate instance for each stream, each with default options.
        libvlc_instance_t* instance = libvlc_new(0, nullptr);
        libvlc_media_player_t* player = libvlc_media_player_new(instance);
        libvlc_media_t* media = libvlc_media_new_location(instance, argv[k]);
        libvlc_media_player_set_media(player, media);
        // The player now holds the media, so this reference is released.
        libvlc_media_release(media);
        libvlc_audio_set_mute(player, 1);
        libvlc_media_player_set_xwindow(player, uint32_t(window));
        libvlc_media_player_play(player);
        players.push_back({window, instance, player});
    }
    // The main thread only sleeps while libVLC plays on its own threads.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (Player& p : players) {
        // Each player is stopped and released before its instance, then its window is destroyed;
        // the display closes last.
        libvlc_media_player_stop(p.player);
        libvlc_media_player_release(p.player);
        libvlc_release(p.instance);
        XDestroyWindow(display, p.window);
    }
    XCloseDisplay(display);
    return 0;
}
