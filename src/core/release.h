#pragma once
// Letting go of big values away from the UI thread. Freeing a catalogue list of 100,000
// movies takes 20-45 ms, more than a frame; its last reference is dropped on the thread pool
// instead. A value still shared elsewhere is freed where its last holder lets go.

#include <QThreadPool>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

template <typename T>
void releaseInBackground(T &&value)
{
    static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
    auto holder = std::make_shared<std::decay_t<T>>(std::move(value));
    // The task takes the only reference; the lambda it was made from is left empty.
    QThreadPool::globalInstance()->start([holder = std::move(holder)]() mutable { holder.reset(); });
}

// The same for the value a std::optional holds; the optional is empty afterwards.
template <typename T>
void releaseInBackground(std::optional<T> &slot)
{
    if (slot)
        releaseInBackground(std::move(*slot));
    slot.reset();
}
