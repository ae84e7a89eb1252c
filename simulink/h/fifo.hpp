// A ring buffer of doubles for histories and delay lines. This header knows no host.
// A position >= 0 counts from the oldest value (0), a negative one from the newest (-1).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "simulink/h/message.hpp"

namespace qor {

template <int Capacity>
struct DoubleFifo {
    int head = -1;  // where the next value goes; -1 while empty
    int tail = -1;  // the oldest value; -1 while empty, equal to head when full
    std::array<double, Capacity> data = {};
};

template <int N>
void blkFifoClear(DoubleFifo<N>& fifo) {
    fifo.head = fifo.tail = -1;
}

template <int N>
void blkFifoFill(DoubleFifo<N>& fifo, double value) {
    fifo.data.fill(value);
    fifo.head = fifo.tail = 0;
}

// The index in `data` of a position. One outside the stored values is reported and clamped into the storage.
template <int N>
int blkFifoIndex(const DoubleFifo<N>& fifo, int64_t position) {
    BLK_ASSERT(-N < position && position < N);
    BLK_ASSERT(fifo.head >= 0);
    int64_t index = (position < 0 ? fifo.head : fifo.tail) + position;
    if (position < 0 && index < 0)
        index += N;
    else if (position >= 0 && index >= N)
        index -= N;
    const bool wrapped = fifo.head <= fifo.tail;
    BLK_ASSERT(wrapped ? index < fifo.head || index >= fifo.tail : fifo.tail <= index && index < fifo.head);
    return static_cast<int>(std::clamp<int64_t>(index, 0, N - 1));
}

template <int N>
double& blkFifoPeek(DoubleFifo<N>& fifo, int position) {
    return fifo.data[blkFifoIndex(fifo, position)];
}

template <int N>
double blkFifoPeek(const DoubleFifo<N>& fifo, int position) {
    return fifo.data[blkFifoIndex(fifo, position)];
}

template <int N>
constexpr int blkFifoNext(const DoubleFifo<N>&, int index) {
    return index + 1 < N ? index + 1 : 0;
}

// A full buffer drops its oldest value.
template <int N>
void blkFifoPush(DoubleFifo<N>& fifo, double value) {
    if (fifo.head < 0)
        fifo.head = fifo.tail = 0;
    else if (fifo.head == fifo.tail)
        fifo.tail = blkFifoNext(fifo, fifo.tail);
    fifo.data[fifo.head] = value;
    fifo.head = blkFifoNext(fifo, fifo.head);
}

// An empty buffer leaves `value` as it is.
template <int N>
void blkFifoPop(DoubleFifo<N>& fifo, double& value) {
    if (fifo.head < 0)
        return;
    value = fifo.data[fifo.tail];
    fifo.tail = blkFifoNext(fifo, fifo.tail);
    if (fifo.tail == fifo.head)
        blkFifoClear(fifo);
}

// Copies the vector of `size` values at `position`, which counts in vectors, without removing it.
template <int N>
void blkFifoReadVec(const DoubleFifo<N>& fifo, double* destination, int size, int position) {
    BLK_ASSERT(size >= 1 && size < N);
    int index = blkFifoIndex(fifo, int64_t{position} * size);
    for (int i = 0; i < size; ++i, index = blkFifoNext(fifo, index))
        destination[i] = fifo.data[index];
}

template <int N>
void blkFifoPushVec(DoubleFifo<N>& fifo, const double* source, int size) {
    for (int i = 0; i < size; ++i)
        blkFifoPush(fifo, source[i]);
}

// The oldest value goes to destination[0].
template <int N>
void blkFifoPopVec(DoubleFifo<N>& fifo, double* destination, int size) {
    for (int i = 0; i < size; ++i)
        blkFifoPop(fifo, destination[i]);
}

}  // namespace qor
