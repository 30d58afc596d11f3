#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/progress.h"
#include "cli/shown_name.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

// The processor's hint in a loop that waits for another thread.
inline void Relax() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Asks `ready` up to `rounds` times, a fraction of a microsecond apart, until it answers true;
// answers whether it did.
template <class Ready>
bool SpinUntil(Ready ready, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        if (ready()) return true;
        for (int k = 0; k < 16; ++k) Relax();
    }
    return false;
}

// A path as the library receives it, with where its folder part ends and its name begins.
struct JobPath {
    std::string path;
    platform::PathSplit split;
    explicit JobPath(const std::string& named) : path(platform::LibraryPath(named)), split(platform::SplitPath(path)) {}
    std::string_view Folder() const { return std::string_view(path).substr(0, split.folderEnd); }
    std::string_view Name() const { return std::string_view(path).substr(split.nameAt); }
};

// Hashes std::string and std::string_view alike, so that a map of strings is asked by a view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// The folders that several paths of a run lie in, held open, with the names their listings show,
// so that the run looks at each of those folders once instead of at each name in it.
class SharedFolders {
public:
    // A folder that fewer paths lie in is looked at name by name.
    static constexpr std::size_t ListFrom = 4;

    // Opens and lists the folder part of every path that ListFrom of `paths` share; a folder
    // that cannot be opened is left out, and one that holds many more names than the run has
    // paths in it is held open but not listed.
    explicit SharedFolders(const std::vector<JobPath>& paths) {
        std::unordered_map<std::string_view, std::size_t> counts;
        for (const JobPath& path : paths) ++counts[path.Folder()];
        for (const auto& [folder, count] : counts) {
            if (count < ListFrom) continue;
            Listed listed;
            try {
                listed.folder = std::make_shared<const platform::Folder>(platform::Folder::Open(std::string(folder)));
            } catch (const platform::PlatformError&) {
                continue;  // each job looks at its own paths, and says what is wrong
            }
            if (auto names = listed.folder->Names(16 * count + 256)) {
                listed.names = std::move(*names);
                listed.whole = true;
                listed.byName.reserve(listed.names.size());
                for (std::size_t i = 0; i < listed.names.size(); ++i) listed.byName.emplace(listed.names[i].name, i);
            }
            folders_.emplace(folder, std::move(listed));
        }
    }

    // What the listings show at `path`: its folder held open (or none), the entry of its name,
    // or that nothing has that name (`absent`, from a whole listing); neither when the listing
    // does not tell.
    struct Seen {
        std::shared_ptr<const platform::Folder> folder;
        const platform::FolderName* entry = nullptr;
        bool absent = false;
        // A regular file by the listing, no link, with its identity.
        bool Regular() const { return entry && entry->kind == platform::FileKind::Regular && !entry->link; }
    };
    Seen Look(const JobPath& path) const {
        const auto it = folders_.find(path.Folder());
        if (it == folders_.end()) return {};
        const Listed& listed = it->second;
        Seen seen{.folder = listed.folder};
        if (!listed.whole) return seen;
        const auto name = listed.byName.find(path.Name());
        if (name == listed.byName.end())
            seen.absent = true;
        else
            seen.entry = &listed.names[name->second];
        return seen;
    }

private:
    struct Listed {
        std::shared_ptr<const platform::Folder> folder;
        std::vector<platform::FolderName> names;
        // By the names of `names`, which its keys view: a move of the vector keeps its elements.
        std::unordered_map<std::string_view, std::size_t> byName;
        bool whole = false;  // `names` is all the folder holds
    };
    TextMap<Listed> folders_;
};

// The NameKey of a file name part.
std::string KeyOfName(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    bool inRun = false;  // of characters from 0x80 up
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            inRun = false;
            continue;
        }
        if (platform::IsLeadByte(c)) ++i;  // its second byte belongs to it, whatever its value
        if (!inRun) key += '?';
        inRun = true;
    }
    while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
    return key;
}

// What a job may touch, by what is known before any job runs: the NameKeys and the files of its
// paths and of the ends of their links (RunBatch says why that is enough), with what the
// listings showed at its paths.
struct Touched {
    std::vector<std::string> names;
    std::vector<platform::FileId> files;
    SharedFolders::Seen source, destination;
};

Touched TouchedBy(const JobPath& source, const JobPath& destination, const SharedFolders& folders) {
    Touched t;
    for (const JobPath* path : {&source, &destination}) {
        // The library's paths use the system's separators only, so the name after the last
        // delimiter is the file name part.
        t.names.push_back(KeyOfName(path->Name()));
        const SharedFolders::Seen seen = folders.Look(*path);
        (path == &source ? t.source : t.destination) = seen;
        if (seen.absent) continue;  // nothing there yet
        if (seen.Regular()) {
            t.files.push_back(seen.entry->id);
            continue;
        }
        const platform::PathStatus status = platform::StatPath(path->path);
        if (status.link)
            if (const auto end = platform::FollowLinks(path->path); end && *end != path->path)
                t.names.push_back(NameKey(*end));
        if (status.kind != platform::FileKind::Missing) t.files.push_back(status.id);
    }
    return t;
}

// The bytes that `job` is to read, as far as they are known before it runs: 0 for a source that
// says nothing of its size, or none at all.
std::uint64_t SourceSize(const FileJob& job) {
    if (job.input) {
        try {
            const std::uint64_t size = job.input->Size(), at = job.input->Position();
            return size > at ? size - at : 0;
        } catch (const platform::PlatformError&) {
            return 0;  // the job itself reports it
        }
    }
    const platform::PathStatus source = platform::StatPath(platform::LibraryPath(job.source));
    return source.kind == platform::FileKind::Regular ? source.size : 0;
}

// The jobs of a run on up to FileRun::threads threads, as RunBatch describes.
class Batch {
public:
    Batch(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io, const JobRun& runJob)
        : run_(run),
          io_(io),
          runJob_(runJob),
          // One job alone leaves "every usable processor" to its file, which asks only if it is
          // large enough to share.
          threads_(run.threads != 0  ? run.threads
                   : jobs.size() > 1 ? platform::UsableProcessors()
                                     : 0),
          entries_(jobs.size()),
          unstarted_(jobs.size()) {
        for (std::size_t i = 0; i < jobs.size(); ++i) entries_[i].job = &jobs[i];
    }

    int Run() {
        // Each running job may hold a pending temporary file.
        const std::size_t workers = std::min(
            {std::size_t{std::max(threads_, 1u)}, entries_.size(), static_cast<std::size_t>(platform::kPendingSlots)});
        // A progress line shows the size of the whole run from the start: the sizes are counted
        // before the first job starts. Otherwise the workers start while the caller's thread
        // plans, and take each job once it is planned.
        const bool progress = io_.errIsTerminal() && !run_.quiet;
        if (progress || workers <= 1) {
            Plan();
            if (ShowsProgress(total_, progress, run_.quiet))
                line_.emplace(io_.err, run_.encrypt ? "encrypting" : "decrypting",
                              entries_.empty() ? "" : ShownName(entries_[0].job->source), total_,
                              static_cast<unsigned>(entries_.size()), io_.errColumns);
        }
        if (workers > 1) {
            workers_.resize(workers);
            Start(1, workers);
            // The system may have put the first thread where this one runs: it starts the others
            // before this one plans on.
            std::this_thread::yield();
        }
        if (!planDone_) {
            try {
                Plan();
            } catch (...) {
                Raise(std::current_exception());
            }
        }
        Work();
        {
            std::unique_lock lock(mutex_);
            left_.wait(lock, [this] { return running_ == 0; });
        }
        workers_.clear();  // each thread has left, and ends
        if (raised_) {
            // The error ends the run, as it would have after the jobs before it; what others
            // have done meanwhile is reported first.
            for (; written_ < entries_.size(); ++written_)
                if (entries_[written_].state == State::Done) Emit(entries_[written_].lines);
            line_.reset();
            std::rethrow_exception(raised_);
        }
        line_.reset();
        const bool all = std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.ok; });
        return all ? kExitSuccess : kExitFailure;
    }

private:
    enum class State { Waiting, Running, Done };
    struct Entry {
        const FileJob* job = nullptr;
        std::vector<std::size_t> after;  // earlier jobs that must be done first
        // A later job has this one in its `after`: set by the plan, which may come to a later job
        // when this one runs already.
        std::atomic<bool> touchedLater{false};
        filecipher::PlanLooks looks;  // what the listings showed of its paths
        std::uint64_t size = 0;       // of the source, before the run; with a progress line only
        State state = State::Waiting;
        // The room its result may take in `folder`, once asked for, and whether it is counted
        // out. Only the job's own thread writes the first three, with mutex_ held, and it reads
        // them without; `counted` it reads without it too.
        bool asked = false;
        std::atomic<bool> counted{false};
        // Its thread waits in BeforeWriting, on `ready`.
        bool waits = false;
        std::condition_variable ready;
        std::uint64_t room = 0;
        std::string folder;  // where its result is written
        bool ok = false;
        std::string lines;  // its report, once done
    };
    // The free room of a folder as far as the run knows it: what the file system said, less
    // the room of the results under way then and of every result counted out since.
    struct Figure {
        std::uint64_t free = 0;
        std::uint64_t countedAt = 0;  // counted_ when it was asked
        std::uint64_t Left(std::uint64_t counted) const {
            const std::uint64_t since = counted - countedAt;
            return free > since ? free - since : 0;
        }
    };

    // Takes mutex_, trying a few microseconds before it sleeps on it: it is held for moments
    // only, and a thread that sleeps on it is woken late.
    static void Take(std::unique_lock<std::mutex>& lock) {
        if (!SpinUntil([&] { return lock.try_lock(); }, 16)) lock.lock();
    }

    // What a result of `bytes` may take: its last block, and the file system's own.
    static std::uint64_t RoomFor(std::uint64_t bytes) {
        constexpr std::uint64_t kGrain = std::uint64_t{64} << 10;
        return (bytes + kGrain - 1) / kGrain * kGrain + kGrain;
    }

    // Plans the jobs in their order: what each job waits for (the last earlier job that shares
    // one of its keys: that one waits in turn for the one before, and so on), what the listings
    // showed of its paths, and its size for a progress line. Each job may start once it is
    // planned, and the workers learn of it a few jobs at a time, or at once while they wait.
    void Plan() {
        const std::size_t n = entries_.size();
        // A job alone waits for nothing, and its size matters only to a progress line.
        std::vector<JobPath> paths;  // source, destination
        if (n > 1) {
            paths.reserve(2 * n);
            for (const Entry& e : entries_)
                for (const std::string* path : {&e.job->source, &e.job->destination}) paths.emplace_back(*path);
        }
        const SharedFolders folders(paths);
        const bool sizes = io_.errIsTerminal() && !run_.quiet;
        TextMap<std::size_t> lastByName;
        std::unordered_map<platform::FileId, std::size_t, platform::FileIdHash> lastByFile;
        const auto after = [this](auto& last, const auto& key, std::size_t i) {
            const auto [it, added] = last.try_emplace(key, i);
            if (added || it->second == i) return;
            entries_[i].after.push_back(it->second);
            entries_[it->second].touchedLater.store(true, std::memory_order_relaxed);
            it->second = i;
        };
        constexpr std::size_t kShownAtOnce = 16;
        for (std::size_t i = 0; i < n; ++i) {
            Entry& e = entries_[i];
            const FileJob& job = *e.job;
            if (n > 1) {
                const Touched touched = TouchedBy(paths[2 * i], paths[2 * i + 1], folders);
                for (const auto& name : touched.names) after(lastByName, name, i);
                for (const auto& file : touched.files) after(lastByFile, file, i);
                // What the listings show holds for a job that no earlier job touches.
                if (e.after.empty() && !job.input) {
                    e.looks.destinationFolder = touched.destination.folder;
                    e.looks.destinationMissing = touched.destination.absent;
                    e.looks.sourceRegular = !job.inPlace && !run_.deleteSource && touched.source.Regular();
                }
            }
            if (sizes) {
                e.size = SourceSize(job);
                total_ += e.size;
            }
            if (i + 1 < n && (i + 1) % kShownAtOnce != 0 && !idle_.load(std::memory_order_relaxed)) continue;
            if (!Planned(i + 1)) return;  // the run ends
        }
        Planned(n);
    }

    // The jobs before `count` are planned; answers false when an error ends the run.
    bool Planned(std::size_t count) {
        std::unique_lock lock(mutex_, std::defer_lock);
        Take(lock);
        // A worker that waits is woken for each job that it may take now.
        for (std::size_t woken = 0; woken < count - planned_ && woken < idle_; ++woken) changed_.notify_one();
        planned_ = count;
        // The marks of touchedLater are all made.
        if (count == entries_.size()) planDone_.store(true, std::memory_order_release);
        return !raised_;
    }

    // Whether a later job may touch one of job i's files (BatchJob::touchedLater): until the plan
    // has come to the last job, any may.
    bool TouchedLater(std::size_t i) const {
        return !planDone_.load(std::memory_order_acquire) || entries_[i].touchedLater.load(std::memory_order_relaxed);
    }

    // Starts worker k (the caller's thread is worker 0) on a thread of its own when k is below
    // `workers`, and it starts workers 2k and 2k + 1 in turn: they start in a tree, each thread
    // making at most two, so that the last starts after a few thread starts instead of after
    // all of them. None when the system gives no more threads: the run goes on with those it
    // has, the caller's at least. They are the platform's threads (platform::Thread): their
    // small stacks stay with the process when they end, where stacks of the default size would
    // be given back to the system one by one, each holding up every thread of the process.
    void Start(std::size_t k, std::size_t workers) noexcept {
        if (k >= workers) return;
        {
            const std::lock_guard lock(mutex_);
            ++running_;
        }
        Worker& w = workers_[k];
        w.batch = this;
        w.k = k;
        w.workers = workers;
        try {
            auto started = platform::Thread::Start(
                [](void* worker) noexcept {
                    const Worker& me = *static_cast<const Worker*>(worker);
                    me.batch->Start(2 * me.k, me.workers);
                    me.batch->Start(2 * me.k + 1, me.workers);
                    me.batch->Work();
                    me.batch->Left();
                },
                &w);
            if (started) {
                w.thread.emplace(std::move(*started));
                return;
            }
        } catch (const std::bad_alloc&) {
        }
        Left();
    }

    // A worker's thread is done with the batch: the last it touches of it.
    void Left() {
        const std::lock_guard lock(mutex_);
        if (--running_ == 0) left_.notify_all();
    }

    // An error ends the run: every worker stops once its job is done, and those that wait are
    // woken.
    void Raise(std::exception_ptr error) {
        std::unique_lock lock(mutex_);
        if (!raised_) raised_ = std::move(error);
        changed_.notify_all();
        for (Entry& waiter : entries_)
            if (waiter.waits) waiter.ready.notify_one();
    }

    // One worker: takes the first job that may start, until none is left.
    void Work() {
        std::unique_lock lock(mutex_, std::defer_lock);
        Take(lock);
        for (;;) {
            if (raised_) return;
            const std::optional<std::size_t> next = Next();
            if (!next) {
                if (unstarted_ == 0) return;
                idle_.fetch_add(1, std::memory_order_relaxed);
                changed_.wait(lock);
                idle_.fetch_sub(1, std::memory_order_relaxed);
                continue;
            }
            Entry& e = entries_[*next];
            e.state = State::Running;
            const unsigned idle = threads_ > busy_ ? threads_ - busy_ : 0;
            const unsigned share = std::max(1u, idle / static_cast<unsigned>(unstarted_--));
            const unsigned threads = threads_ == 0 ? 0 : share;
            busy_ += threads;
            lock.unlock();
            bool ok = false;
            std::string text;
            try {
                std::ostringstream lines;
                ok = RunJob(*next, threads, lines);
                text = lines.str();
            } catch (...) {
                Raise(std::current_exception());
                return;
            }
            Take(lock);
            busy_ -= threads;
            e.state = State::Done;
            if (e.counted) underWay_ -= e.room;
            e.ok = ok;
            e.lines = std::move(text);
            for (; written_ < entries_.size() && entries_[written_].state == State::Done; ++written_)
                Emit(entries_[written_].lines);
            CountOut();
            // Jobs may wait for every earlier job to be done, and idle workers for a job that may
            // start now.
            for (const std::size_t waiter : awaitingEarlier_) entries_[waiter].ready.notify_one();
            if (idle_ != 0) changed_.notify_all();
        }
    }

    // The first waiting job whose earlier jobs are done, with mutex_ held.
    std::optional<std::size_t> Next() {
        while (firstWaiting_ < entries_.size() && entries_[firstWaiting_].state != State::Waiting) ++firstWaiting_;
        for (std::size_t i = firstWaiting_; i < planned_; ++i) {
            const Entry& e = entries_[i];
            const auto done = [this](std::size_t j) { return entries_[j].state == State::Done; };
            if (e.state == State::Waiting && std::all_of(e.after.begin(), e.after.end(), done)) return i;
        }
        return std::nullopt;
    }

    // Counts out the room of the jobs from countedUpTo_ on, in their order, as long as each has
    // asked for it and the figure of its folder holds it (a job done needs none); with mutex_
    // held. A job that the figure does not hold stops it: its own thread asks the file system
    // again (BeforeWriting). Each job counted out that waits for it is woken, and so is the one
    // it stops at.
    void CountOut() {
        for (; countedUpTo_ < entries_.size(); ++countedUpTo_) {
            Entry& e = entries_[countedUpTo_];
            if (e.state == State::Done || e.counted) continue;
            if (!e.asked) return;
            const auto figure = figures_.find(e.folder);
            if (figure == figures_.end() || figure->second.Left(counted_) < e.room) {
                if (e.waits) e.ready.notify_one();
                return;
            }
            Count(e);
            if (e.waits) e.ready.notify_one();
        }
    }

    void Count(Entry& e) {
        counted_ += e.room;
        underWay_ += e.room;
        e.counted.store(true, std::memory_order_release);
    }

    // Job e asks for `room` in `folder`, on its own thread, with mutex_ held.
    void Asked(Entry& e, std::uint64_t room, const std::string& folder) {
        e.room = room;
        e.folder = folder;
        e.asked = true;
        CountOut();
    }

    // Asks the file system for the free room of `folder` (without the lock, which `lock` holds
    // on the way in and out) and makes it the folder's figure.
    void AskFreeRoom(const std::string& folder, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        const std::optional<std::uint64_t> free = platform::FreeRoom(folder);
        lock.lock();
        // Results under way write on meanwhile: they count as whole. Those done since are in
        // what the file system said.
        figures_[folder] = Figure{free && *free > underWay_ ? *free - underWay_ : 0, counted_};
    }

    // Job i asks for the room of a result of `bytes` in `folder` (BatchJob::planned): counted
    // out at once when the jobs before it have theirs and the figure holds it.
    void Ask(std::size_t i, std::uint64_t bytes, const std::string& folder) {
        std::unique_lock lock(mutex_, std::defer_lock);
        Take(lock);
        Entry& e = entries_[i];
        if (e.asked) return;
        if (!figures_.contains(folder)) AskFreeRoom(folder, lock);  // the first result there
        Asked(e, RoomFor(bytes), folder);
    }

    // Holds job i back before it writes a result of `bytes` in `folder` (JobOptions::beforeWriting)
    // until the room of its result is counted out: in the order of the jobs, so after that of
    // every earlier job that writes, against the figure of the free room of its folder. When the
    // figure does not hold it, the file system is asked again; when that does not hold it
    // either, the job waits until every earlier job is done, and then goes on whatever the room.
    // So the jobs under way never need more room than is free (unless something else writes
    // there), a job goes on with no less room than it would have after the earlier ones one
    // after the other, and a job that fails for want of room does so with the room it would
    // have then: a full disk fails the jobs that -j 1 fails. A job whose room was counted out
    // when it was planned, and whose source has not grown since, goes on at once.
    void BeforeWriting(std::size_t i, std::uint64_t bytes, const std::string& folder) {
        Entry& e = entries_[i];
        const std::uint64_t room = RoomFor(bytes);
        // The room and the folder are this thread's own; the earlier jobs are planned at about
        // the same time, and one that is a little behind is waited for a few microseconds
        // before this thread sleeps.
        const bool asked = e.asked && room <= e.room && folder == e.folder;
        if (asked && SpinUntil([&] { return e.counted.load(std::memory_order_acquire); }, 48)) return;
        std::unique_lock lock(mutex_, std::defer_lock);
        Take(lock);
        if (!e.asked) Asked(e, room, folder);
        const auto wait = [&](auto ready) {
            e.waits = true;
            e.ready.wait(lock, [&] { return raised_ || ready(); });  // an error ends the run anyway
            e.waits = false;
            return !raised_;
        };
        if (!wait([&] { return e.counted || countedUpTo_ == i; })) return;
        if (e.counted && room <= e.room && folder == e.folder) return;
        if (!e.counted) {
            // The figure does not hold it, and every earlier job's room is counted out.
            AskFreeRoom(folder, lock);
            CountOut();
            if (e.counted) return;
        }
        // Neither that figure nor the file system holds it, or its source has grown since it
        // was planned.
        awaitingEarlier_.push_back(i);
        const bool going = wait([&] { return EarlierDone(i); });
        awaitingEarlier_.erase(std::find(awaitingEarlier_.begin(), awaitingEarlier_.end(), i));
        if (!going) return;
        AskFreeRoom(folder, lock);
        if (e.counted) underWay_ -= e.room;
        e.room = room;
        e.folder = folder;
        Count(e);
        CountOut();
    }

    // Whether every job before i is done, with mutex_ held.
    bool EarlierDone(std::size_t i) {
        while (firstNotDone_ < entries_.size() && entries_[firstNotDone_].state == State::Done) ++firstNotDone_;
        return firstNotDone_ >= i;
    }

    bool RunJob(std::size_t i, unsigned threads, std::ostream& lines) {
        const Entry& e = entries_[i];
        std::uint64_t counted = 0;  // of the job's bytes, on the progress line
        BatchJob batch{.options = {.threads = threads, .progress = {}, .cancelled = {}, .beforeWriting = {}},
                       .planned = {},
                       .looks = e.looks,
                       .touchedLater = [this, i] { return TouchedLater(i); }};
        if (entries_.size() > 1 && threads_ != 1) {  // with one thread the earlier jobs are done
            batch.planned = [this, i](std::uint64_t bytes, const std::string& folder) { Ask(i, bytes, folder); };
            batch.options.beforeWriting = [this, i](std::uint64_t bytes, const std::string& folder) {
                BeforeWriting(i, bytes, folder);
            };
        }
        if (line_)
            batch.options.progress = [&](std::uint64_t done, std::uint64_t) {
                // A file that has grown counts as the size it had; one of /proc, which said 0, as 0.
                const std::uint64_t now = std::min(done, e.size);
                if (now > counted) line_->Advance(now - std::exchange(counted, now));
            };
        const bool ok = runJob_(*e.job, batch, lines);
        if (line_) {
            line_->Advance(e.size - counted);
            line_->FileDone();
        }
        return ok;
    }

    void Emit(const std::string& lines) {
        if (lines.empty()) return;
        if (line_)
            line_->Write(lines);
        else
            io_.err << lines << std::flush;
    }

    const FileRun& run_;
    const ToolIo& io_;
    const JobRun& runJob_;
    unsigned threads_;  // the run's, resolved; 0 for a job alone, whose file asks if it needs to
    std::optional<ProgressLine> line_;
    std::uint64_t total_ = 0;  // the sizes of the sources, for a progress line
    // Set once the plan has come to the last job; the workers' TouchedLater reads it without
    // mutex_.
    std::atomic<bool> planDone_{false};
    // The workers that wait on changed_ for a job to start; the plan reads it without mutex_.
    std::atomic<unsigned> idle_{0};
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    // Workers 1 and up, each written by the thread that starts it; the caller's thread reads
    // them once every one has left (running_).
    struct Worker {
        Batch* batch = nullptr;
        std::size_t k = 0, workers = 0;
        std::optional<platform::Thread> thread;
    };
    std::vector<Worker> workers_;
    std::condition_variable left_;  // running_ has come to 0
    std::size_t running_ = 0;       // the workers on threads of their own that have not left
    std::vector<Entry> entries_;
    std::size_t unstarted_;
    std::size_t planned_ = 0;  // the jobs before it are planned
    std::size_t firstWaiting_ = 0;
    std::size_t firstNotDone_ = 0;
    std::size_t written_ = 0;                   // the jobs whose lines are written
    unsigned busy_ = 0;                         // the threads of the running jobs
    std::vector<std::size_t> awaitingEarlier_;  // jobs that wait for every earlier job to be done
    // The room counted out: the jobs before countedUpTo_ have theirs (or are done without),
    // counted_ in all since the run began, underWay_ that of the jobs not yet done.
    std::size_t countedUpTo_ = 0;
    std::uint64_t counted_ = 0, underWay_ = 0;
    std::map<std::string, Figure> figures_;  // by folder
    std::exception_ptr raised_;
};

}  // namespace

int RunBatch(const std::vector<FileJob>& jobs, const FileRun& run, const ToolIo& io, const JobRun& runJob) {
    Batch batch(jobs, run, io, runJob);
    return batch.Run();
}

std::string NameKey(const std::string& path) { return KeyOfName(FileNamePart(path)); }

}  // namespace vexo::cli
