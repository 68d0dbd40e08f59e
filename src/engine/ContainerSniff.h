#pragma once

// What a window's first bytes say it holds, judged before libsndfile sees
// it: libsndfile guesses at anything it cannot name from its first twelve
// bytes, and the guess opens files beside the stream (a FIFO there hangs it
// for good).

#include "engine/ByteWindow.h"

namespace zumbo::engine {

enum class Container
{
    Unknown,
    Marked, // a container that libsndfile recognises by its leading marker
    Mpeg,   // a bare MPEG audio stream (an ID3 tag before it already skipped)
};

// Identifies the window's content. An ID3v2 tag (or several) in front of
// the audio is skipped by narrowing the window: it carries nothing we play.
Container identify(ByteWindow &window);

} // namespace zumbo::engine
