#!/usr/bin/env python3
"""The source checks run on small trees written for each case: the hand-over rule follows calls from
marked functions, and the include-circle check allows only the circles it lists, class by class."""
import importlib.util
import io
import os
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def script(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(SCRIPTS, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


threadRules = script("thread-rules")
includeCircles = script("include-circles")


def runOn(files, check, exceptions):
    """(exit status, output) of check over a tree of the files ({path: text})."""
    with tempfile.TemporaryDirectory() as top:
        for path, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as stream:
                stream.write(textwrap.dedent(text))
        out = io.StringIO()
        return check(top, exceptions, out), out.getvalue()


# A device's procedure and what it calls; each case puts one thing into it.
RECORDER_H = """
    #pragma once
    #include <atomic>
    class Writer;
    class Recorder {
    public:
        int proc(const float* samples) noexcept;
    private:
        void post(const float* samples) noexcept;
        Writer* m_writer = nullptr;
        std::atomic<int> m_count { 0 };
    };
"""
WRITER_H = """
    #pragma once
    class Writer {
    public:
        void postBuffer(const float* samples);
        void load();
    };
"""


def recorder(post_body, writer_body="", extra=None):
    files = {
        "Frameworks/Rec/Recorder.h": RECORDER_H,
        "Frameworks/Rec/Writer.h": WRITER_H,
        "Frameworks/Rec/Recorder.cpp": """
            #include "Rec/Recorder.h"
            #include "Rec/Writer.h"
            int Recorder::proc(const float* samples) noexcept
            {
                REALTIME;
                // sleep_for in a comment is no sleep
                const char* text = "std::mutex in a string is no mutex";
                post(samples);
                return m_count.load() + (text != nullptr);
            }
            void Recorder::post(const float* samples) noexcept
            {
                %s
                m_writer->postBuffer(samples);
            }
        """ % post_body,
        "Frameworks/Rec/Writer.cpp": """
            #include "Rec/Writer.h"
            #include <mutex>
            static std::mutex s_files;
            void Writer::postBuffer(const float* samples)
            {
                %s
            }
            void Writer::load()
            {
                // Control side: the recorder's m_count.load() must not lead here.
                std::lock_guard lock(s_files);
            }
        """ % writer_body,
    }
    files.update(extra or {})
    return files


class HandOverRule(unittest.TestCase):
    def test_what_a_marked_function_reaches_is_checked_and_what_it_does_not_is_not(self):
        cases = [
            # (what the case is, files, breaches expected in the output or () for a clean tree)
            ("a clean procedure", recorder(""), ()),
            ("a sleep in a function the procedure calls", recorder("std::this_thread::sleep_for(kTick);"),
             ("a sleep in Recorder::post", "reached from Frameworks/Rec/Recorder.cpp:Recorder::proc (REALTIME;) "
              "through Recorder::post")),
            ("a try-lock two calls down, through a member pointer", recorder("", "m_lock.try_lock();"),
             ("a try-lock in Writer::postBuffer", "through Recorder::post -> Writer::postBuffer")),
            ("a mutex in a function marked for the main thread only",
             recorder("", "MAIN_THREAD; std::lock_guard lock(s_files);"), ()),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                status, output = runOn(files, threadRules.check, [])
                if expected:
                    self.assertEqual(status, 1, output)
                    for text in expected:
                        self.assertIn(text, output)
                else:
                    self.assertEqual(status, 0, output)

    def test_a_virtual_call_reaches_every_override_and_an_unknown_object_every_function_of_the_name(self):
        files = {
            "Frameworks/Mix/Kernel.h": """
                #pragma once
                class Kernel { public: virtual void Process(float* io) = 0; virtual ~Kernel() = default; };
                class Meter final : public Kernel {
                public:
                    void Process(float* io) override;
                };
            """,
            "Frameworks/Mix/Meter.cpp": """
                #include "Mix/Kernel.h"
                void Meter::Process(float* io)
                {
                    if (!mMutex.lockWithoutBlocking())
                        return;
                }
            """,
            "Frameworks/Mix/Effect.cpp": """
                #include "Mix/Kernel.h"
                class Effect {
                public:
                    void Render(float* io)
                    {
                        REALTIME;
                        m_kernel->Process(io);
                        auto* other = lookUp();
                        other->Flush();
                    }
                private:
                    Kernel* m_kernel = nullptr;
                };
            """,
            "Frameworks/Mix/Pool.cpp": """
                #include <thread>
                struct Pool { void Flush() { usleep(10); } };
            """,
        }
        status, output = runOn(files, threadRules.check, [])
        self.assertEqual(status, 1, output)
        self.assertIn("Frameworks/Mix/Meter.cpp:5: a try-lock in Meter::Process", output)
        self.assertIn("a sleep in Pool::Flush", output)

    def test_a_call_through_the_component_dispatch_reaches_only_its_selectors_case(self):
        files = {
            "Platform/Audio/Calls.cpp": """
                OSStatus SetParameter(AudioUnit ci, float value)
                {
                    return CallComponent(ci, kSetParameterSelect, &value);
                }
                OSStatus Render(AudioUnit ci)
                {
                    REALTIME;
                    return SetParameter(ci, 1.0f);
                }
            """,
            "AudioUnitBase/Base.cpp": """
                #include <mutex>
                class Base {
                public:
                    virtual OSStatus SetParameter(float value) { return 0; }
                    virtual OSStatus SetProperty() { std::lock_guard lock(m_mutex); return 0; }
                    static OSStatus ComponentEntryDispatch(ComponentParameters* params, Base* This)
                    {
                        switch (params->what) {
                        case kSetPropertySelect:
                            return This->SetProperty();
                        case kSetParameterSelect: {
                            return This->SetParameter(1.0f);
                        }
                        default:
                            return 0;
                        }
                    }
                };
                class Wrapped : public Base {
                public:
                    OSStatus SetParameter(float value) override { return s_lock.lockWithoutBlocking() ? 0 : 1; }
                };
            """,
        }
        status, output = runOn(files, threadRules.check, [])
        self.assertEqual(status, 1, output)
        self.assertIn("a try-lock in Wrapped::SetParameter", output)
        self.assertNotIn("SetProperty", output)

        key = "AudioUnitBase/Base.cpp:Wrapped::SetParameter"
        status, output = runOn(files, threadRules.check, [("REALTIME", key, "kept on purpose")])
        self.assertEqual(status, 0, output)
        status, output = runOn(files, threadRules.check, [("WRITER_THREAD", key, "on the wrong thread")])
        self.assertEqual(status, 1, output)
        self.assertIn("is listed as an exception on the WRITER_THREAD thread but breaks the rule there no more", output)

    def test_the_house_types_try_and_a_writers_own_calls(self):
        files = {
            "Platform/Audio/AudioRenderGate.h": """
                #include <mutex>
                class AudioRenderGate {
                public:
                    bool TryLockForRender() { return m_mutex.try_lock(); }
                    void UnlockForRender() { m_mutex.unlock(); }
                private:
                    std::mutex m_mutex;
                };
            """,
            "Platform/Audio/Out.cpp": """
                void Cycle(AudioRenderGate* gate)
                {
                    REALTIME;
                    if (gate->TryLockForRender())
                        gate->UnlockForRender();
                }
            """,
            "Platform/Plinthe/IO/Thread.cpp": """
                void Thread::writeFilled()
                {
                    WRITER_THREAD;
                    flush();
                }
                void Thread::flush() { nanosleep(&tick, nullptr); }
            """,
        }
        status, output = runOn(files, threadRules.check, [])
        self.assertEqual(status, 1, output)
        self.assertNotIn("TryLockForRender", output)
        self.assertIn("a sleep in Thread::flush", output)
        self.assertIn("(WRITER_THREAD;) through Thread::flush", output)

    def test_a_function_holding_a_threads_mark_is_an_entry_of_that_thread(self):
        # An audio device's cycle and a process callback hold the render thread's mark instead of
        # starting with REALTIME;, and a writer's leftovers are written under a writer's mark in one
        # block of a control-side function.
        def device(cycle_top="", process_top="", finish_block="", finish_rest=""):
            return {
                "Platform/Audio/Device.h": """
                    #pragma once
                    #include <mutex>
                    class Device {
                    public:
                        void RunCycle(float* output);
                    protected:
                        std::mutex m_mutex;
                    };
                    class ServerDevice : public Device {
                    public:
                        static int Process(unsigned frames, void* context);
                    };
                """,
                "Platform/Audio/Device.cpp": """
                    #include "Audio/Device.h"
                    void Device::RunCycle(float* output)
                    {
                        %s
                        output[0] = 0.0f;
                    }
                    int ServerDevice::Process(unsigned frames, void* context)
                    {
                        %s
                        auto* self = static_cast<ServerDevice*>(context);
                        RealtimeThreadMark ioThread;
                        self->RunCycle(nullptr);
                        return 0;
                    }
                """ % (cycle_top, process_top),
                "Platform/Plinthe/IO/Writer.cpp": """
                    #include <mutex>
                    void Writer::finish()
                    {
                        %s
                        if (m_running)
                            join();
                        else {
                            foundation::ThreadKindMark writer(foundation::ThreadKind::Writer);
                            %s
                            writeLeftovers();
                        }
                    }
                """ % (finish_rest, finish_block),
            }

        cases = [
            ("nothing planted", device(), ()),
            ("a lock at the top of the device's cycle", device(cycle_top="std::lock_guard lock(m_mutex);"),
             ("a bare mutex in Device::RunCycle", "reached from Platform/Audio/Device.cpp:ServerDevice::Process")),
            ("a sleep in the process callback, before its mark", device(process_top="usleep(100);"),
             ("a sleep in ServerDevice::Process",)),
            ("a sleep where the writer's work is done in its place", device(finish_block="usleep(100);"),
             ("a sleep in Writer::finish[Writer mark]",)),
            ("a lock of the control side beside that block", device(finish_rest="std::lock_guard lock(s_files);"), ()),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                status, output = runOn(files, threadRules.check, [])
                if expected:
                    self.assertEqual(status, 1, output)
                    for text in expected:
                        self.assertIn(text, output)
                else:
                    self.assertEqual(status, 0, output)


    def test_every_block_under_a_threads_mark_is_checked_whatever_the_function_says_of_the_rest(self):
        # Writer threads' run loops mark themselves for life; a control-side function, marked
        # NOT_REALTIME;, writes a writer's leftovers under its mark, or renders one offline pull under
        # the render thread's.
        places = {
            "pull": ("Frameworks/Middleman/Source/OfflinePull.cpp", "OfflinePull::pullOnce[Render mark]"),
            "finish": ("Frameworks/Middleman/Source/ExportWriterThread.cpp", "ExportWriterThread::finish[Writer mark]"),
            "exportLoop": ("Frameworks/Middleman/Source/ExportWriterThread.cpp", "ExportWriterThread::run"),
            "recordLoop": ("Platform/Plinthe/IO/CIOWriteThread.cpp", "CIOWriteThread::run"),
        }
        control = ("beforePull", "afterPull", "beforeFinish")

        def writers(**planted):
            texts = {place: planted.get(place, "") for place in (*places, *control)}
            return {
                "Frameworks/Middleman/Source/OfflinePull.cpp": """
                    #include <mutex>
                    void OfflinePull::pullOnce()
                    {
                        NOT_REALTIME;
                        %(beforePull)s
                        {
                            RealtimeThreadMark renderThread;
                            %(pull)s
                            m_unit->Render();
                        }
                        %(afterPull)s
                    }
                """ % texts,
                "Frameworks/Middleman/Source/ExportWriterThread.cpp": """
                    #include <mutex>
                    #include <semaphore.h>
                    bool ExportWriterThread::finish(std::uint64_t framesPerFile)
                    {
                        NOT_REALTIME;
                        %(beforeFinish)s
                        stop();
                        foundation::ThreadKindMark writer(foundation::ThreadKind::Writer);
                        for (const auto& destination : m_destinations) {
                            if (failed())
                                break;
                            %(finish)s
                            writeSilence(*destination, framesPerFile);
                        }
                        return !failed();
                    }
                    void ExportWriterThread::run()
                    {
                        foundation::ThreadKindMark::MarkForLife(foundation::ThreadKind::Writer);
                        for (;;) {
                            while (sem_wait(&m_pending) != 0) { }
                            const std::optional<Piece> piece = m_filled.pop();
                            if (!piece)
                                return;
                            %(exportLoop)s
                            write(*piece);
                        }
                    }
                """ % texts,
                "Platform/Plinthe/IO/CIOWriteThread.cpp": """
                    void CIOWriteThread::run()
                    {
                        foundation::ThreadKindMark::MarkForLife(foundation::ThreadKind::Writer);
                        for (;;) {
                            if (sem_timedwait(&m_filled, &deadline) == 0) {
                                %(recordLoop)s
                                writeFilled(*m_ring[m_consume]);
                                continue;
                            }
                            if (shouldExit())
                                return;
                        }
                    }
                """ % texts,
            }

        status, output = runOn(writers(), threadRules.check, [])
        self.assertEqual(status, 0, output)
        for what, text in (("a bare mutex", "std::lock_guard lock(m_mutex);"),
                           ("a sleep", "std::this_thread::sleep_for(kTick);")):
            for place, (path, name) in places.items():
                with self.subTest(f"{what} in {name}"):
                    files = writers(**{place: text})
                    line = [l.strip() for l in textwrap.dedent(files[path]).splitlines()].index(text) + 1
                    status, output = runOn(files, threadRules.check, [])
                    self.assertEqual(status, 1, output)
                    self.assertIn(f"{path}:{line}: {what} in {name}\n", output)
            with self.subTest(f"{what} on the control side, beside the marked blocks"):
                status, output = runOn(writers(**{place: text for place in control}), threadRules.check, [])
                self.assertEqual(status, 0, output)


class IncludeCircles(unittest.TestCase):
    @staticmethod
    def tree(*edges):
        """A tree of headers under Platform/Lib whose includes are the edges (from, to)."""
        files = {}
        for source, target in edges:
            path = f"Platform/Lib/{source}.h"
            files[path] = files.get(path, "#pragma once\n") + f'#include "Lib/{target}.h"\n'
            files.setdefault(f"Platform/Lib/{target}.h", "#pragma once\n")
        return files

    def test_only_the_listed_classes_may_go_round(self):
        circle = self.tree(("A", "B"), ("B", "C"), ("C", "A"))
        listed = [("they know each other", ["Platform/Lib/A", "Platform/Lib/B", "Platform/Lib/C"])]
        cases = [
            ("a pair", self.tree(("A", "B"), ("B", "A")), [], 0, []),
            ("pairs that share a class", self.tree(("A", "B"), ("B", "A"), ("A", "C"), ("C", "A")), [], 0, []),
            ("three classes in a circle", circle, [], 1,
             ["include circle of 3 classes:", "Platform/Lib/A", "Platform/Lib/C"]),
            ("a listed circle", circle, listed, 0, []),
            ("a class that joins a listed circle", self.tree(("A", "B"), ("B", "C"), ("C", "D"), ("D", "A")), listed, 1,
             ["include circle of 4 classes:", "Platform/Lib/D"]),
            ("a listed class no longer in a circle", self.tree(("A", "B"), ("B", "C")), listed, 1,
             ["Platform/Lib/A is listed as an exception but is in no include circle"]),
            ("a folder is no exception", circle, [("the whole library", ["Platform/Lib"])], 1,
             ["include circle of 3 classes:"]),
        ]
        for what, files, exceptions, status, texts in cases:
            with self.subTest(what):
                got, output = runOn(files, includeCircles.check, exceptions)
                self.assertEqual(got, status, output)
                for text in texts:
                    self.assertIn(text, output)


if __name__ == "__main__":
    unittest.main()
