/*
 * Mirrors a folder tree as text files in two steps: a walk that only reads and fills a plan, and a
 * run that carries it out. The walk appends each output folder while listing its parent, so a
 * parent's index is smaller than its children's and the run can make the folders in one pass. The
 * calling thread and its helpers then draw file indexes from one atomic counter, and one locked
 * function counts and reports the outcomes. Events point into the plan, which must live and stay
 * unchanged meanwhile.
 */
#include "frontend/FolderConversion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

FileIdentity IdentityOf(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.regular = S_ISREG(status.st_mode);
    return identity;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// What a walk must know of a folder it is about to list.
struct PendingFolder {
    std::string input;
    std::size_t folder;                  // its output folder
    std::vector<FileIdentity> ancestors; // itself and the folders above it
};

struct Entry {
    std::string name;
    struct stat status;
};

// The entries of a folder but "." and "..", in name order, each with what
// lstat says of it. False with *error when the folder cannot be listed.
bool ListFolder(const std::string& path, std::vector<Entry>* entries, std::string* error) {
    entries->clear();
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        *error = SystemReason(errno);
        return false;
    }
    const int descriptor = ::dirfd(folder);
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and only the error sets errno;
        // without this reset an old value would look like a failure.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) {
                *error = SystemReason(errno);
                ok = false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        Entry found{name, {}};
        // Asked through the open folder, so the answer is about the folder being listed even if
        // its path is renamed meanwhile.
        if (::fstatat(descriptor, entry->d_name, &found.status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: nothing to convert.
            if (errno == ENOENT) {
                continue;
            }
            *error = name + ": " + SystemReason(errno);
            ok = false;
            break;
        }
        entries->push_back(std::move(found));
    }
    ::closedir(folder);
    std::sort(entries->begin(), entries->end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return ok;
}

const char* SkipReason(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link, not followed";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO, not read";
    }
    if (S_ISSOCK(mode)) {
        return "a socket, not read";
    }
    return "a device or special file, not read";
}

} // namespace

bool PlanFolderConversion(const std::string& input, const std::string& output, FolderPlan* plan,
                          std::string* error) {
    *plan = FolderPlan{};
    plan->inputRoot = input;
    plan->outputRoot = output;
    struct stat rootStatus {};
    if (::stat(input.c_str(), &rootStatus) != 0) {
        *error = input + ": " + SystemReason(errno);
        return false;
    }
    if (!S_ISDIR(rootStatus.st_mode)) {
        *error = input + ": not a folder";
        return false;
    }
    std::optional<FileIdentity> outputIdentity;
    struct stat outputStatus {};
    // stat follows links, so an output that is a link to the input folder is still recognised
    // below. An output that cannot be looked up is no error here; making it is left to the run.
    if (::stat(output.c_str(), &outputStatus) == 0) {
        if (!S_ISDIR(outputStatus.st_mode)) {
            *error = output + ": not a folder";
            return false;
        }
        outputIdentity = IdentityOf(outputStatus);
        if (outputIdentity->Same(IdentityOf(rootStatus))) {
            *error = output + ": the output folder is the input folder";
            return false;
        }
    }

    plan->folders.push_back({output, FolderPlan::kNoParent});
    std::vector<PendingFolder> pending;
    pending.push_back({input, 0, {IdentityOf(rootStatus)}});
    std::vector<Entry> entries;
    while (!pending.empty()) {
        // Taken out before anything is pushed, since a growing vector moves its elements and would
        // leave a reference dangling.
        PendingFolder current = std::move(pending.back());
        pending.pop_back();
        std::string listError;
        if (!ListFolder(current.input, &entries, &listError)) {
            // Folder 0 is the root, without which there is no plan. A folder further down is only
            // noted; its output folder is planned already, so it is mirrored empty.
            if (current.folder == 0) {
                *error = input + ": " + listError;
                return false;
            }
            plan->unreadable.push_back({current.input, listError});
            continue;
        }
        // A copy, because folders grows in the loop below and a reference into it could dangle.
        const std::string outputFolder = plan->folders[current.folder].path;
        std::vector<PendingFolder> children;
        for (const Entry& entry : entries) {
            const std::string path = Join(current.input, entry.name);
            const mode_t mode = entry.status.st_mode;
            if (S_ISREG(mode)) {
                // The suffix is added, not exchanged, so a.doc and a.htm give a.doc.txt and
                // a.htm.txt and do not collide.
                plan->files.push_back({path, Join(outputFolder, entry.name + ".txt"),
                                       current.folder, IdentityOf(entry.status)});
            } else if (S_ISDIR(mode)) {
                const FileIdentity identity = IdentityOf(entry.status);
                if (outputIdentity && identity.Same(*outputIdentity)) {
                    // Our own results, from this run or an earlier one.
                    plan->skipped.push_back({path, "the output folder, not converted into itself"});
                    continue;
                }
                // Only the chain above is compared, not every folder seen: one folder mounted at
                // two places side by side is walked at both, while one that contains itself would
                // never end.
                const bool loop = std::any_of(
                    current.ancestors.begin(), current.ancestors.end(),
                    [&](const FileIdentity& above) { return above.Same(identity); });
                if (loop) {
                    plan->skipped.push_back({path, "a folder mounted inside itself, not entered"});
                    continue;
                }
                // With b and c in the root and d in b, folders becomes root, b, c, b/d with the
                // parents none, 0, 0, 1. The index taken on the next line is that of the folder
                // just appended.
                plan->folders.push_back({Join(outputFolder, entry.name), current.folder});
                PendingFolder child{path, plan->folders.size() - 1, current.ancestors};
                child.ancestors.push_back(identity);
                children.push_back(std::move(child));
            } else {
                plan->skipped.push_back({path, SkipReason(mode)});
            }
        }
        // Last pushed, first walked: the children in name order.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            pending.push_back(std::move(*child));
        }
    }
    return true;
}

namespace {

// Makes the output folders, parents first. A folder whose parent could not be
// made is not tried; its files are counted with the folder that failed.
std::vector<std::size_t> MakeFolders(const FolderPlan& plan, std::vector<std::string>* reasons) {
    // No index reaches the largest size_t, so it is free to mean success. RunFolderConversion
    // compares with the same value written out; the two must change together.
    constexpr std::size_t kMade = static_cast<std::size_t>(-1);
    // For each folder: kMade, or the folder whose failure it shares.
    std::vector<std::size_t> failedAt(plan.folders.size(), kMade);
    reasons->assign(plan.folders.size(), std::string());
    for (std::size_t index = 0; index < plan.folders.size(); ++index) {
        const FolderPlan::Folder& folder = plan.folders[index];
        // The parent was handled earlier in this pass. Its failure is handed down: if folder 1
        // fails, its child 3 and that one's child 5 also hold 1, and only folder 1 has failedAt
        // equal to its own index.
        if (folder.parent != FolderPlan::kNoParent && failedAt[folder.parent] != kMade) {
            failedAt[index] = failedAt[folder.parent];
            continue;
        }
        std::error_code error;
        if (index == 0) {
            std::filesystem::create_directories(folder.path, error);
        } else if (::mkdir(folder.path.c_str(), 0777) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
        }
        // EEXIST was let through whatever has the name, so this tells a folder from a file. stat
        // follows links: a link to a folder will do.
        struct stat status {};
        if (!error && (::stat(folder.path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
            (*reasons)[index] = "not a folder";
            failedAt[index] = index;
        } else if (error) {
            (*reasons)[index] = SystemReason(error.value());
            failedAt[index] = index;
        }
    }
    return failedAt;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.Same(b); }

// Open descriptors now, counted in /proc; a guess where there is none.
unsigned OpenDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 16;
    }
    unsigned count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(folder);
    return count > 0 ? count - 1 : 0; // the listing's own
}

// Orders by device, then inode, and leaves regular out, so two identities of which neither comes
// first are those that Same calls equal. The sort and the binary search rely on that.
bool Before(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

} // namespace

FolderSummary RunFolderConversion(const FolderPlan& plan, const FolderRunOptions& options) {
    FolderSummary summary;
    summary.skipped = plan.skipped.size();
    std::mutex ownLock;
    std::mutex& eventLock = options.lock != nullptr ? *options.lock : ownLock;
    // Workers call this at the same time, so the counts change under the lock too. onEvent runs
    // with the lock held and must not take options.lock itself: a std::mutex cannot be locked
    // twice by one thread.
    auto emit = [&](const FolderEvent& event) {
        const std::lock_guard<std::mutex> lock(eventLock);
        if (event.kind == FolderEvent::Kind::kFile &&
            event.report.outcome == ConversionReport::Outcome::kConverted) {
            ++summary.converted;
        } else {
            summary.failed +=
                event.kind == FolderEvent::Kind::kFolderFailed ? event.filesNotTried : 1;
        }
        if (options.onEvent) {
            options.onEvent(event);
        }
    };

    for (const FolderNote& folder : plan.unreadable) {
        FolderEvent event;
        event.kind = FolderEvent::Kind::kUnreadable;
        event.path = folder.path;
        event.reason = folder.reason;
        emit(event);
    }

    std::vector<std::string> reasons;
    const std::vector<std::size_t> failedAt = MakeFolders(plan, &reasons);
    // Files are counted at the topmost folder that failed: two files in folder 1 and three in its
    // child 3 make notTried[1] five when folder 1 cannot be made, and a single event tells of
    // them.
    std::vector<std::size_t> notTried(plan.folders.size(), 0);
    for (const FolderFile& file : plan.files) {
        if (failedAt[file.folder] != static_cast<std::size_t>(-1)) {
            ++notTried[failedAt[file.folder]];
        }
    }
    for (std::size_t index = 0; index < plan.folders.size(); ++index) {
        if (failedAt[index] == index) {
            FolderEvent event;
            event.kind = FolderEvent::Kind::kFolderFailed;
            event.path = plan.folders[index].path;
            event.reason = reasons[index];
            event.filesNotTried = notTried[index];
            emit(event);
        }
    }

    // Where the output tree overlaps the input tree (an input folder inside
    // the output folder), a result may land on a file of the tree: that file
    // is refused as an output, whether it has been read yet or not.
    std::vector<FileIdentity> inputs;
    inputs.reserve(plan.files.size());
    for (const FolderFile& file : plan.files) {
        inputs.push_back(file.identity);
    }
    std::sort(inputs.begin(), inputs.end(), Before);

    std::atomic<std::size_t> next{0};
    auto work = [&]() {
        for (;;) {
            // Looked at between files. Files not drawn by then get no event and enter no count.
            if (options.prototype.cancel != nullptr &&
                options.prototype.cancel->load(std::memory_order_relaxed)) {
                return;
            }
            // Each fetch_add hands out a different index, so no file is taken twice. Relaxed order
            // is enough, as the plan was complete before the threads began.
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= plan.files.size()) {
                return;
            }
            const FolderFile& file = plan.files[index];
            if (failedAt[file.folder] != static_cast<std::size_t>(-1)) {
                continue;
            }
            FolderEvent event;
            event.file = &file;
            struct stat existing {};
            // stat follows a link, so an output name that links to an input file is caught too.
            if (::stat(file.output.c_str(), &existing) == 0) {
                const FileIdentity identity = IdentityOf(existing);
                const auto found = std::lower_bound(inputs.begin(), inputs.end(), identity, Before);
                if (found != inputs.end() && SameFile(*found, identity)) {
                    event.report.outcome = ConversionReport::Outcome::kFailed;
                    event.report.failedFile = file.output;
                    event.report.reason = "is a file of the input folder; not replaced";
                    emit(event);
                    continue;
                }
            }
            // A fresh copy for each file, so what prepare changes stays with this one. prepare
            // comes last and finds the paths and the listed identity filled in.
            ConversionRequest request = options.prototype;
            request.input = file.input;
            request.listedInput = file.identity;
            request.output = file.output;
            if (options.prepare) {
                options.prepare(file, request);
            }
            event.report = RunConversion(request);
            emit(event);
        }
    };

    // With 8 asked for, 337 allowed and 3 files the result is 3; with 0 asked for it is 1. The
    // inner max keeps the upper bound at 1 when there are no files, since clamp needs its bounds
    // in order.
    const std::size_t threads =
        std::clamp<std::size_t>(std::min(options.threads, ConversionsTheDescriptorsAllow()), 1,
                                std::max<std::size_t>(plan.files.size(), 1));
    summary.threads = static_cast<unsigned>(threads);
    std::vector<std::thread> helpers;
    // Counts from 1 because the calling thread works too, and can finish the job alone if no
    // helper starts.
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: the work still gets done
        }
    }
    work();
    // The helpers use this call's locals by reference, so all of them must end before it returns.
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return summary;
}

unsigned ConversionsTheDescriptorsAllow() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<unsigned>::max();
    }
    // Room for what the run opens besides the conversions: tables being
    // loaded, the log, a folder being made.
    constexpr rlim_t kShared = 8;
    const rlim_t used = OpenDescriptors() + kShared;
    // Tested before the subtraction, which is unsigned and would wrap round to a huge number. With
    // 4 descriptors open used is 12: a limit of 15 gives 1, a limit of 1024 gives 1012 / 3 = 337.
    if (limit.rlim_cur <= used + kDescriptorsPerConversion) {
        return 1;
    }
    return static_cast<unsigned>(
        std::min<rlim_t>((limit.rlim_cur - used) / kDescriptorsPerConversion,
                         std::numeric_limits<unsigned>::max()));
}

unsigned AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the processors this process is confined to. When the call
    // fails, as it does where the system's mask is larger than the set, the library's count
    // serves, raised to 1 because it may be 0.
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
