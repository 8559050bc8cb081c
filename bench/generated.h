#pragma once
// The generated inputs the benchmarks share: provider replies and playlists shaped like real
// ones (the fields and lengths real Xtream panels and playlist exports carry).

#include <QByteArray>

namespace generated {

// A get_vod_streams reply with `n` movies (about 450 bytes each).
QByteArray movieList(int n);
// A get_live_streams reply with `n` channels (about 330 bytes each), in 60 categories.
QByteArray channelList(int n);
// The get_live_categories reply that goes with channelList.
QByteArray channelCategories();
// An M3U playlist with `entries` entries (about 220 bytes each): mostly live channels, with
// movies and episodes mixed in.
QByteArray playlist(int entries);

} // namespace generated
