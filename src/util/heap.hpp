#pragma once
// Intrusive binary max-heap of shared pointers. Every element carries the heap it
// is in, its priority and its index in the heap's vector, so any element can be
// removed or given a new priority in logarithmic time. The parallel search keeps
// its split points in one; callers provide the locking.
#include <cassert>
#include <memory>
#include <vector>

template <typename T>
class Heap;

// Base of the elements: T derives from HeapElement<T>.
template <typename T>
class HeapElement {
public:
    HeapElement() = default;
    HeapElement(const HeapElement&) = delete;
    HeapElement& operator=(const HeapElement&) = delete;

    const Heap<T>* heapOwner() const { return owner; }
    Heap<T>* heapOwner() { return owner; }
    int getPriority() const { return priority; }
    int heapIndex() const { return index; }

protected:
    ~HeapElement() = default;

private:
    friend class Heap<T>;
    Heap<T>* owner = nullptr;  // the heap holding this element, or none
    int priority = 0;
    int index = -1;  // position in the owner's vector, -1 when in no heap
};

template <typename T>
class Heap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    // Removes the elements from the last index down to the first.
    ~Heap() { clear(); }

    void insert(const std::shared_ptr<T>& e, int prio) {
        HeapElement<T>& h = *e;
        assert(!h.owner);
        h.owner = this;
        h.priority = prio;
        h.index = int(heap.size());
        heap.push_back(e);
        upHeap(h.index);
    }

    // e must be in this heap. Its reference is released, so e may be destroyed here.
    void remove(T* e) {
        HeapElement<T>& h = *e;
        assert(h.owner == this);
        const int idx = h.index;
        const int last = int(heap.size()) - 1;
        if (idx != last)
            swapElems(idx, last);
        h.owner = nullptr;
        h.index = -1;
        std::shared_ptr<T> keep = std::move(heap.back());
        heap.pop_back();
        if (idx != last) {
            if (idx > 0 && prio(idx) > prio(parentIdx(idx)))
                upHeap(idx);
            else
                downHeap(idx);
        }
        keep.reset();  // last, so that a destructor of e finds the heap consistent
    }

    // e must be in this heap.
    void newPriority(T* e, int prio) {
        HeapElement<T>& h = *e;
        assert(h.owner == this);
        h.priority = prio;
        const int idx = h.index;
        if (idx > 0 && prio > this->prio(parentIdx(idx)))
            upHeap(idx);
        else
            downHeap(idx);
    }

    void clear() {
        while (!heap.empty())
            remove(heap.back().get());
    }

    // The element with the highest priority; the heap must not be empty.
    const std::shared_ptr<T>& front() const {
        assert(!heap.empty());
        return heap[0];
    }
    bool empty() const { return heap.empty(); }
    int size() const { return int(heap.size()); }
    // Element at a vector index, for inspection.
    const std::shared_ptr<T>& at(int idx) const { return heap[idx]; }

private:
    static int parentIdx(int i) { return (i - 1) / 2; }
    int prio(int i) const { return static_cast<const HeapElement<T>&>(*heap[i]).priority; }

    void swapElems(int i, int j) {
        std::swap(heap[i], heap[j]);
        static_cast<HeapElement<T>&>(*heap[i]).index = i;
        static_cast<HeapElement<T>&>(*heap[j]).index = j;
    }

    // Moves up while the parent has a strictly lower priority.
    void upHeap(int i) {
        while (i > 0) {
            const int p = parentIdx(i);
            if (prio(p) >= prio(i))
                break;
            swapElems(i, p);
            i = p;
        }
    }

    // Moves down while the larger child (the right one only when strictly larger)
    // has a strictly higher priority.
    void downHeap(int i) {
        const int n = int(heap.size());
        while (true) {
            const int l = 2 * i + 1;
            if (l >= n)
                break;
            int c = l;
            if (l + 1 < n && prio(l + 1) > prio(l))
                c = l + 1;
            if (prio(i) >= prio(c))
                break;
            swapElems(i, c);
            i = c;
        }
    }

    std::vector<std::shared_ptr<T>> heap;
};
