#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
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

// The folders that several paths of a run lie in, held open, with the names their listings show,
// so that the run looks at each of those folders once instead of at each name in it.
class SharedFolders {
public:
    // A folder that fewer paths lie in is looked at name by name.
    static constexpr std::size_t ListFrom = 4;

    // Opens and lists the folder part of every path that ListFrom of `paths` share; a folder
    // that cannot be opened is left out, and one that holds many more names than the run has
    // paths in it is held open but not listed.
    explicit SharedFolders(const std::vector<std::string>& paths) {
        std::unordered_map<std::string, std::size_t> counts;
        for (const std::string& path : paths) ++counts[platform::FolderPart(path)];
        for (const auto& [folder, count] : counts) {
            if (count < ListFrom) continue;
            Listed listed;
            try {
                listed.folder = std::make_shared<const platform::Folder>(platform::Folder::Open(folder));
            } catch (const platform::PlatformError&) {
                continue;  // each job looks at its own paths, and says what is wrong
            }
            if (auto names = listed.folder->Names(16 * count + 256)) {
                listed.names = std::move(*names);
                listed.whole = true;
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
    Seen Look(const std::string& path) const {
        const auto it = folders_.find(platform::FolderPart(path));
        if (it == folders_.end()) return {};
        const Listed& listed = it->second;
        Seen seen{.folder = listed.folder};
        if (!listed.whole) return seen;
        const std::size_t last = platform::LastDelimiter(path);
        const auto name = listed.byName.find(last == std::string::npos ? path : path.substr(last + 1));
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
        std::unordered_map<std::string, std::size_t> byName;
        bool whole = false;  // `names` is all the folder holds
    };
    std::unordered_map<std::string, Listed> folders_;
};

// What a job may touch, by what is known before any job runs: the NameKeys and the files of its
// paths and of the ends of their links (RunBatch says why that is enough), with what the
// listings showed at its paths.
struct Touched {
    std::vector<std::string> names;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> files;  // FileId: volume, index
    SharedFolders::Seen source, destination;
};

// `source` and `destination` are the job's paths as the library receives them.
Touched TouchedBy(const std::string& source, const std::string& destination, const SharedFolders& folders) {
    Touched t;
    for (const std::string* path : {&source, &destination}) {
        t.names.push_back(NameKey(*path));
        const SharedFolders::Seen seen = folders.Look(*path);
        (path == &source ? t.source : t.destination) = seen;
        if (seen.absent) continue;  // nothing there yet
        if (seen.Regular()) {
            t.files.emplace_back(seen.entry->id.volume, seen.entry->id.index);
            continue;
        }
        const platform::PathStatus status = platform::StatPath(*path);
        if (status.link)
            if (const auto end = platform::FollowLinks(*path); end && *end != *path) t.names.push_back(NameKey(*end));
        if (status.kind != platform::FileKind::Missing) t.files.emplace_back(status.id.volume, status.id.index);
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
        : io_(io),
          runJob_(runJob),
          // One job alone leaves "every usable processor" to its file, which asks only if it is
          // large enough to share.
          threads_(run.threads != 0  ? run.threads
                   : jobs.size() > 1 ? platform::UsableProcessors()
                                     : 0),
          entries_(jobs.size()),
          unstarted_(jobs.size()) {
        // Each job waits for the last earlier job that shares one of its keys: that one waits
        // in turn for the one before, and so on.
        std::unordered_map<std::string, std::size_t> lastByName;
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> lastByFile;
        const auto after = [this](auto& last, const auto& key, std::size_t i) {
            const auto [it, added] = last.try_emplace(key, i);
            if (added || it->second == i) return;
            entries_[i].after.push_back(it->second);
            entries_[it->second].touchedLater = true;
            it->second = i;
        };
        // A job alone waits for nothing, and its size matters only to a progress line.
        const bool progress = io.errIsTerminal() && !run.quiet;
        std::vector<std::string> paths;  // as the library receives them: source, destination
        if (jobs.size() > 1)
            for (const FileJob& job : jobs)
                for (const std::string* path : {&job.source, &job.destination})
                    paths.push_back(platform::LibraryPath(*path));
        const SharedFolders folders(paths);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Entry& e = entries_[i];
            e.job = &jobs[i];
            if (jobs.size() > 1) {
                const Touched touched = TouchedBy(paths[2 * i], paths[2 * i + 1], folders);
                for (const auto& name : touched.names) after(lastByName, name, i);
                for (const auto& file : touched.files) after(lastByFile, file, i);
                // What the listings show holds for a job that no earlier job touches.
                if (e.after.empty() && !jobs[i].input) {
                    e.looks.destinationFolder = touched.destination.folder;
                    e.looks.destinationMissing = touched.destination.absent;
                    e.looks.sourceRegular = !jobs[i].inPlace && !run.deleteSource && touched.source.Regular();
                }
            }
            if (!progress) continue;
            e.size = SourceSize(jobs[i]);
            total += e.size;
        }
        if (ShowsProgress(total, progress, run.quiet))
            line_.emplace(io.err, run.encrypt ? "encrypting" : "decrypting",
                          jobs.empty() ? "" : ShownName(jobs[0].source), total, static_cast<unsigned>(jobs.size()),
                          io.errColumns);
    }

    int Run() {
        // Each running job may hold a pending temporary file.
        const std::size_t workers = std::min(
            {std::size_t{std::max(threads_, 1u)}, entries_.size(), static_cast<std::size_t>(platform::kPendingSlots)});
        std::vector<std::thread> threads;
        try {
            while (threads.size() + 1 < workers) threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads to be had: the run goes on with those it has, the caller's at least.
        }
        Work();
        for (auto& t : threads) t.join();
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
        bool touchedLater = false;       // a later job has this one in its `after`
        filecipher::PlanLooks looks;     // what the listings showed of its paths
        std::uint64_t size = 0;          // of the source, before the run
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

    // One worker: takes the first job that may start, until none is left.
    void Work() {
        std::unique_lock lock(mutex_, std::defer_lock);
        Take(lock);
        for (;;) {
            if (raised_) return;
            const std::optional<std::size_t> next = Next();
            if (!next) {
                if (unstarted_ == 0) return;
                ++idle_;
                changed_.wait(lock);
                --idle_;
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
                lock.lock();
                if (!raised_) raised_ = std::current_exception();
                changed_.notify_all();
                for (Entry& waiter : entries_)
                    if (waiter.waits) waiter.ready.notify_one();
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
        for (std::size_t i = firstWaiting_; i < entries_.size(); ++i) {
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
                       .touchedLater = e.touchedLater};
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

    const ToolIo& io_;
    const JobRun& runJob_;
    unsigned threads_;  // the run's, resolved; 0 for a job alone, whose file asks if it needs to
    std::optional<ProgressLine> line_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::size_t unstarted_;
    std::size_t firstWaiting_ = 0;
    std::size_t firstNotDone_ = 0;
    std::size_t written_ = 0;                   // the jobs whose lines are written
    unsigned busy_ = 0;                         // the threads of the running jobs
    unsigned idle_ = 0;                         // workers that wait on changed_ for a job to start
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

std::string NameKey(const std::string& path) {
    const std::string name = FileNamePart(path);
    std::string key;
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

}  // namespace vexo::cli
