// A worksheet session in the test process: an application compiled from a
// TOML source, loaded as the runtime loads it, with a READY session and its
// macro engine over a headless screen and a key script. Keys are typed and
// main-loop turns run until the script, the type-ahead ring and the macro
// are all done.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "core/reporter.h"
#include "macro/macro_engine.h"
#include "platform/key_syntax.h"
#include "platform/keyboard.h"
#include "screen/sound.h"
#include "shell/loader_harness.h"
#include "shell/macro_session.h"
#include "shell/main_loop_session.h"
#include "support/cell_text.h"

namespace tarvo::testing {

// A key script whose breaks come a moment late: a {BREAK} raises its
// interrupt only after the program has looked for it kBreakLooks times, so
// that the keys before it (all read into the type-ahead ring at once) have
// started what they start. Other keys come as soon as they are asked for.
class PacedScript : public KeystrokeSource {
  public:
    static constexpr int kBreakLooks = 64;
    void add(const std::vector<KeyCode>& codes) {
        for (KeyCode c : codes) pending_.push_back(keystrokeForKey(c));
    }
    size_t remaining() const { return pending_.size(); }
    bool keystrokeWaiting() override { return !pending_.empty() && (!breakAhead() || raised_); }
    bool inputEnded() const override { return pending_.empty(); }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override {
        if (pending_.empty()) {
            if (present) present();
            return std::nullopt;
        }
        const BiosKeystroke k = pending_.front();
        pending_.pop_front();
        raised_ = false;
        looks_ = 0;
        return k;
    }
    bool takeBreakInterrupt() override {
        if (!breakAhead() || raised_ || ++looks_ < kBreakLooks) return false;
        raised_ = true;
        return true;
    }

  private:
    bool breakAhead() const { return !pending_.empty() && pending_.front().word() == 0; }
    std::deque<BiosKeystroke> pending_;
    bool raised_ = false;
    int looks_ = 0;
};

class MacroSession {
  public:
    // Compiles and loads `source`; the session's first screen is drawn.
    explicit MacroSession(const std::string& source) {
        BuildResult built = buildApplicationSource(source);
        if (!built.ok) {
            for (const auto& d : built.diagnostics) ADD_FAILURE() << formatDiagnostic("app", d);
            return;
        }
        ByteVector bytes;
        std::string error;
        if (!writeApplication(built.app, bytes, error)) {
            ADD_FAILURE() << error;
            return;
        }
        harness.write("APP.OVR", bytes);
        if (!harness.load()) {
            ADD_FAILURE() << "the application does not load (stage " << harness.stage << ")";
            return;
        }
        session = std::make_unique<ReadySession>(
            SessionParts{harness.video, keyboard, *harness.engine, sound, AdapterKind::kVga});
        session->drawFirstScreen();
    }
    ~MacroSession() { session.reset(); }

    bool ready() const { return session != nullptr; }
    MacroEngine& macros() { return session->macros(); }
    CellStore& store() { return *harness.store; }

    // Types `keys` (key syntax) and runs turns until everything is done.
    // False when the program ended (its input ran out during a wait); the
    // keyboard then stays ended, so one session takes one script that ends.
    bool type(const std::string& keys) {
        KeySyntaxResult parsed = parseKeySyntax(keys);
        EXPECT_TRUE(parsed.ok()) << parsed.error->describe();
        script.add(parsed.keys);
        return run();
    }
    bool startStartupMacros() {
        session->macros().startStartupMacros();
        return run();
    }
    bool run() {
        try {
            while (script.remaining() > 0 || !session->keys().ring().empty() ||
                   session->macros().running())
                session->mainTurn();
        } catch (const ProgramExit&) {
            ended = true;
            return false;
        }
        return true;
    }

    // A cell as text: a label or string without prefix, a number in %g,
    // "ERR", "NA", or "" for a blank cell.
    std::string cell(const std::string& address) {
        CellAddress a;
        if (!parseAddress(address, {}, &a)) return "?";
        return testing::cellText(store(), a.column, a.row, "", testing::TextsShown::kBare);
    }
    std::string row(int n) const { return harness.rowText(n); }
    // Every screen row joined, for searching a message.
    std::string screenText() const {
        std::string all;
        for (int r = 1; r <= harness.video.rows(); ++r) all += harness.rowText(r) + "\n";
        return all;
    }

    LoaderHarness harness;
    PacedScript script;
    Keyboard keyboard{script};
    RecordingSound sound;
    std::unique_ptr<ReadySession> session;
    bool ended = false;
};

}  // namespace tarvo::testing
