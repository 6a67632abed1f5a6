// The allocator's heaps: however many threads allocate at once, they share a few heaps, each of
// which reserves its own stretch of address space.

#include "platform/heap_arenas.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <malloc.h>
#include <thread>
#include <vector>

using namespace qorvel::platform;

namespace {

// The heaps the allocator holds now, as it reports them.
int heap_count() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    if (f == nullptr)
        return -1;
    malloc_info(0, f);
    std::fclose(f);
    const int heaps = QByteArray(text, qsizetype(size)).count("<heap nr=");
    std::free(text);
    return heaps;
}

} // namespace

class TestHeapArenas : public QObject {
    Q_OBJECT
private slots:
    void threads_share_few_heaps() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer allocates with an allocator of its own");
#endif
        QVERIFY(bound_heap_arenas());
        // More threads than the allocator's own bound on a machine of one core (eight heaps),
        // each holding memory until all have some.
        constexpr int THREADS = 24;
        std::latch allocated(THREADS);
        std::latch release(1);
        std::vector<void*> blocks(THREADS, nullptr); // kept, so that no allocation is left out
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&allocated, &release, &block = blocks[std::size_t(i)]] {
                try {
                    block = std::malloc(64 * 1024);
                } catch (...) {
                }
                allocated.count_down();
                release.wait();
            });
        }
        allocated.wait();
        const int heaps = heap_count();
        release.count_down();
        for (std::thread& t : threads)
            t.join();
        for (void* block : blocks)
            std::free(block);
        QVERIFY2(heaps >= 1 && heaps <= HEAP_ARENAS, qPrintable(QString::number(heaps)));
    }
};

QTEST_GUILESS_MAIN(TestHeapArenas)
#include "test_heap_arenas.moc"
