#include "vhosts/generate_directives.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/failure_reporting.h"
#include "core/list_edits.h"
#include "core/parallel.h"
#include "core/row_diagnosis.h"
#include "vhosts/blocks.h"
#include "vhosts/directives.h"

namespace ormeau {

std::string VirtualHostsGeneratedMessage(std::size_t ignored) {
    std::string message = kVirtualHostsGeneratedMessage;
    if (ignored == 0) return message;
    message += '\n';
    message += std::to_string(ignored);
    message += ignored == 1 ? " ligne ignorée" : " lignes ignorées";
    message += " : commentaires ou entrées invalides";
    return message;
}

void GenerateVirtualHosts(AppState& state, Platform& platform, View& view) {
    ReturnTakenEntry(state, view);
    GenerateVirtualHosts(state, platform.desktop);
}

namespace {

// The window's frame while the directives are made: the caller's thread lets
// it repaint this often.
constexpr auto kFrame = std::chrono::milliseconds(10);

// Runs work(0) … work(parts - 1), each on a thread of its own, while the
// caller's thread keeps the window painted about every frame until all have
// ended; a part whose thread cannot be had runs on the caller's thread.
// Returns once every part has ended, raising the first exception that a part
// or the painting raised.
template <typename Work>
void RunWhilePainting(Desktop& desktop, std::size_t parts, const Work& work) {
    std::vector<std::exception_ptr> failed(parts);
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    const auto run = [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts);
    std::size_t started = 0;
    for (; started < parts; ++started) {
        std::lock_guard lock(mutex);
        try {
            threads.emplace_back([&, k = started] {
                run(k);
                std::lock_guard ending(mutex);
                --running;
                ended.notify_one();
            });
        } catch (...) {
            break;  // no thread to be had (std::system_error) or no memory for it
        }
        ++running;
    }
    for (std::size_t k = started; k < parts; ++k) run(k);
    std::exception_ptr paintFailed;
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, kFrame, [&] { return running == 0; })) {
            if (paintFailed) continue;
            lock.unlock();
            try {
                desktop.KeepWindowPainted();
            } catch (...) {
                paintFailed = std::current_exception();
            }
            lock.lock();
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& f : failed) {
        if (f) std::rethrow_exception(f);
    }
    if (paintFailed) std::rethrow_exception(paintFailed);
}

// The rows [from, to) of the list, made into blocks by one part: first their
// exact size, then their bytes at their place in the whole text.
struct Slice {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t bytes = 0;    // what their blocks take
    std::size_t ignored = 0;  // lines that give no block
};

// Lists shorter than this are made on the caller's thread: a thread would
// cost more than it saves, and the work is over within a frame.
constexpr std::size_t kRowsWorthAThread = 32'768;

}  // namespace

std::size_t PutDirectivesOnClipboard(const HostList& hosts, const std::string& email,
                                     const std::string& root, Desktop& desktop,
                                     std::size_t threads) {
    const blocks::BlockParts parts(email, ToForwardSlashes(root));
    const std::size_t count = std::max<std::size_t>(threads, 1);
    std::vector<Slice> slices(count);
    for (std::size_t k = 0; k < count; ++k) {
        slices[k].from = hosts.size() * k / count;
        slices[k].to = hosts.size() * (k + 1) / count;
    }
    // ForEachIn reads the list without changing it, so that the parts may
    // read it at once.
    const auto run = [&](const auto& work) {
        if (threads == 0) {
            work(0);
        } else {
            RunWhilePainting(desktop, count, work);
        }
    };
    run([&](std::size_t k) {
        Slice& slice = slices[k];
        hosts.ForEachIn(slice.from, slice.to, [&](std::size_t, std::string_view line) {
            const blocks::Entry e = blocks::SplitEntry(line);
            if (!e.valid) {
                ++slice.ignored;
                return;
            }
            blocks::CountingWriter counter;
            blocks::WriteBlock(counter, e, parts);
            slice.bytes += counter.size();
        });
    });
    std::size_t total = 0;
    std::size_t ignored = 0;
    for (const Slice& slice : slices) {
        total += slice.bytes;
        ignored += slice.ignored;
    }
    // The blocks are written straight into the clipboard's buffer of exactly
    // their size, each part at its own place.
    desktop.SetClipboardTextWrittenBy(total, [&](char* out) {
        std::vector<char*> places(count);
        for (std::size_t k = 0, at = 0; k < count; at += slices[k].bytes, ++k) places[k] = out + at;
        run([&](std::size_t k) {
            blocks::BufferWriter writer(places[k]);
            hosts.ForEachIn(slices[k].from, slices[k].to, [&](std::size_t, std::string_view line) {
                const blocks::Entry e = blocks::SplitEntry(line);
                if (e.valid) blocks::WriteBlock(writer, e, parts);
            });
        });
        return total;
    });
    return ignored;
}

void GenerateVirtualHosts(AppState& state, Desktop& desktop) {
    const BusyCursor busy(desktop);  // until the message is closed, or a failure
    const HostList& hosts = state.hostList;
    std::size_t ignored = 0;
    {
        // The window repaints while the parts work, and takes no input.
        const InputDropped dropped(desktop);
        const std::size_t threads = hosts.size() < kRowsWorthAThread ? 0 : ParallelParts();
        ignored = PutDirectivesOnClipboard(hosts, state.settings.serverAdmin,
                                           state.settings.sitesRoot, desktop, threads);
    }
    std::string message = VirtualHostsGeneratedMessage(ignored);
    if (const std::string outcome = OutcomeText(OutcomeOf(hosts)); !outcome.empty()) {
        message += '\n' + outcome;
    }
    desktop.ShowInfoMessage(message);
}

}  // namespace ormeau
