/*
 * Builds a benchmark application on disk and runs it, either in a bare engine or in a whole
 * headless runtime. The runtime pulls its input through readKeystroke, so benchmark code runs
 * inside that call, and an empty result ends the input. A failed build is remembered and later
 * skips the benchmark, while a failed engine load throws ProgramExit.
 */
#include "support/bench_app.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "platform/screen_backend.h"
#include "shell/worksheet_file.h"

namespace tarvo::bench {

void BenchReporter::showMessage(int number, std::string_view detail) {
    if (!quiet_)
        std::fprintf(stderr, "message %d: %.*s\n", number, int(detail.size()), detail.data());
}

BenchApplication::BenchApplication(std::string_view tag, std::string name, std::string_view source,
                                   DataFile dataFile)
    : name_(std::move(name)) {
    // The process id keeps simultaneous runs apart. Within one process the tag does, so two live
    // applications need different tags.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tarvo-bench-" + std::string(tag) + "-" + std::to_string(::getpid()));
    dir_ = dir.string();
    std::filesystem::create_directories(dir);
    BuildResult built = buildApplicationSource(source);
    ByteVector bytes;
    std::string error;
    if (!built.ok) {
        std::fprintf(stderr, "cannot compile the benchmark application %s\n", name_.c_str());
        return;
    }
    if (!writeApplication(built.app, bytes, error)) {
        std::fprintf(stderr, "cannot write the benchmark application %s: %s\n", name_.c_str(),
                     error.c_str());
        return;
    }
    std::ofstream out(dir / (name_ + ".OVR"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Tested after the close, so that an error in flushing the last bytes is noticed too.
    if (!out) {
        std::fprintf(stderr, "cannot write %s.OVR in %s\n", name_.c_str(), dir_.c_str());
        return;
    }
    bytes_ = bytes.size();
    if (dataFile == DataFile::kInitial &&
        !writeInitialDataFile(
            (dir / (name_ + ".WK1")).string(), built.app.image.get(image::lastColumn),
            built.app.image.get(image::lastRow), sheetFileOptions(built.app.settings), error)) {
        std::fprintf(stderr, "cannot write %s.WK1: %s\n", name_.c_str(), error.c_str());
        return;
    }
    // Reached when each step has succeeded; the early returns above leave it false.
    ok_ = true;
}

BenchApplication::~BenchApplication() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool BenchApplication::usable(benchmark::State& state) const {
    if (!ok_) state.SkipWithError("no benchmark application");
    return ok_;
}

LoadedEngine::LoadedEngine(const std::string& directory, const std::string& appFile,
                           DosMemoryConfig limits, const std::string& dataFile,
                           Environment environment)
    : env(std::move(environment)),
      files(env, directory),
      memory(limits),
      pages(memory, reporter, PageManagerConfig{env.emsDisabled(), directory, 0}) {
    // The pages are set up before the engine that is given them.
    pages.pageInit();
    engine = std::make_unique<Engine>(
        EngineServices{files, reporter, env, pages, stack, catalogue, clock});
    // The engine is passed DOS paths, so names are joined to the DOS form of the directory with a
    // backslash, not to the host path.
    const std::string dos = files.currentDirectory();
    if (!engine->loadApplication(dos + "\\" + appFile, dos)) throw ProgramExit{5};
    if (!dataFile.empty() && !engine->retrieveDataFile(dos + "\\" + dataFile)) throw ProgramExit{6};
}

LoadedEngine::~LoadedEngine() {
    // The engine works on the pages, so it goes first. Left to member destruction, it would go
    // after the shutdown below.
    engine.reset();
    pages.pageShutdown();
}

namespace {

// Starts the program with `keys`; `created` sees the runtime before it starts.
void startHeadless(const std::string& directory, const std::string& name, KeystrokeSource& keys,
                   const std::function<void(Runtime&)>& created,
                   const std::function<void(Runtime&)>& atEnd) {
    // Declared before the runtime, which gets a bare pointer to it, and so destroyed after it.
    auto backend = makeHeadlessBackend();
    HostServices host;
    host.hostCurrentDirectory = directory;
    // A fixed time keeps the program's date and time the same from run to run.
    host.clock = std::make_unique<FixedClock>(DateTime{2026, 1, 5, 9, 0, 0, 0});
    host.backend = backend.get();
    host.keystrokes = &keys;
    Runtime runtime(host);
    // Must precede programStart: OnceStarted needs its runtime by the first key read.
    if (created) created(runtime);
    // ProgramExit counts as an ordinary end here, so atEnd still sees the runtime; other
    // exceptions pass through.
    try {
        runtime.programStart({name});
    } catch (const ProgramExit&) {
    }
    if (atEnd) atEnd(runtime);
}

// Calls `body` once the running program waits for its first key, then ends
// the input.
class OnceStarted : public KeystrokeSource {
  public:
    explicit OnceStarted(const std::function<void(Runtime&)>& body) : body_(body) {}
    void attach(Runtime& runtime) { runtime_ = &runtime; }
    bool keystrokeWaiting() override { return false; }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>&) override {
        if (!done_ && runtime_) {
            // Set before the call, so that a key read from within the body does not start it
            // again.
            done_ = true;
            body_(*runtime_);
        }
        return std::nullopt;
    }

  private:
    // A reference to the caller's function, which must outlive this source; whenStarted waits for
    // the run to end, so it does.
    const std::function<void(Runtime&)>& body_;
    Runtime* runtime_ = nullptr;
    bool done_ = false;
};

}  // namespace

void runHeadless(const std::string& directory, const std::string& name, KeystrokeSource& keys,
                 const std::function<void(Runtime&)>& atEnd) {
    startHeadless(directory, name, keys, nullptr, atEnd);
}

void whenStarted(const std::string& directory, const std::string& name,
                 const std::function<void(Runtime&)>& body) {
    OnceStarted keys(body);
    startHeadless(
        directory, name, keys, [&](Runtime& runtime) { keys.attach(runtime); }, nullptr);
}

// Each call ends the measurement of the previous key and starts that of the next. After an untimed
// digit, `next_` gets -1; after a timed Enter, it gets the seconds up to the end of present().
std::optional<BiosKeystroke> TimedKeys::readKeystroke(const std::function<void()>& present) {
    present();
    double seconds = -1;
    if (timing_) {
        seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        timing_ = false;
    }
    std::optional<Key> key = next_(seconds);
    if (!key) return std::nullopt;
    timing_ = key->timed;
    // Started after `next_` returns, so the work of choosing a key is not charged to the program.
    start_ = Clock::now();
    return keystrokeForKey(key->code);
}

}  // namespace tarvo::bench
