// The fixture of the plug-in's tests: a fresh stand-in host with a system
// directory holding "setxquarix.def", the binders' locks, and every binder
// unloaded again after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qxm_host.h"
#include "qxm_link.h"
#include "qxmlink.h"
#include "standin.h"

namespace qxmtest {

// The definitions most tests use (name, data type, reference number).
inline const char* defaultDefinitions() {
    return "* name  type  reference\n"
           "reslim 2 1040\n"
           "iterlim 1 1014\n"
           "threads 1 0\n"
           "mip_maxtime_real 2 0\n"
           "optca 2 0\n"
           "optcr 2 0\n"
           "nodlim 1 0\n"
           "datacheck 1 0\n"
           "hessopt 1 0\n"
           "option_file 3 0\n"
           "names 1 0\n"
           "output_time 1 0\n"
           "outlev 1 1015\n"
           "feastol 2 1022\n"
           "outdir 3 1047\n";
}

// The temporary stream is closed at the end of the statement, so the text is on disk when the
// function returns. An existing file is replaced, not extended.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

class PluginTest : public ::testing::Test {
protected:
    // The order matters: the host is reset before its options are filled, and dir_ is set before
    // writeDefinitions, which builds its path from it. If mkdtemp fails, the assertion leaves
    // SetUp before a file could be written under an empty directory name.
    void SetUp() override {
        standin::reset();
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qxmtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        writeDefinitions(defaultDefinitions());
        host().env.strOpts["NameSysDir"] = dir_ + "/";
        qxmInitialize();
    }

    // The handle goes first, because a library refuses to unload while one of its objects is open.
    // A library left loaded would let the next test's GetReady return 1 without loading anything.
    void TearDown() override {
        if (handle_ != nullptr) qxmFree(&handle_);
        norv::mdxLibraryUnload();
        norv::hvxLibraryUnload();
        norv::setxLibraryUnload();
        norv::audxLibraryUnload();
        norv::namxLibraryUnload();
        qxmFinalize();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    standin::HostState& host() { return standin::state(); }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    void writeDefinitions(const std::string& text) { writeFile(file("setxquarix.def"), text); }

    // qxmCreate (once) and qxmReadyAPI on the stand-in's model object.
    int ready() {
        // The handle is made on the first call only, so a test can change the model and call
        // ready() again in a loop on the same link.
        if (handle_ == nullptr) {
            char msg[256];
            EXPECT_EQ(qxmCreate(&handle_, msg), 0);
        }
        return qxmReadyAPI(handle_, &host().model);
    }
    // Null until ready() or qxmCreate has run, so link() and options() may be dereferenced only
    // after that.
    qxm::qxmLinkRecord* link() { return static_cast<qxm::qxmLinkRecord*>(handle_); }
    standin::SetxObject* options() { return static_cast<standin::SetxObject*>(link()->opt); }

    // The texts of one channel, in order.
    std::vector<std::string> lines(const std::string& channel) const {
        std::vector<std::string> out;
        for (const auto& e : standin::state().env.events) {
            if (e.channel == channel) out.push_back(e.text);
        }
        return out;
    }
    bool has(const std::string& channel, const std::string& text) const {
        for (const auto& line : lines(channel)) {
            if (line == text) return true;
        }
        return false;
    }
    // Looks for a part of a line, where has() wants the whole text to be equal.
    bool contains(const std::string& channel, const std::string& part) const {
        for (const auto& line : lines(channel)) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    void* handle_ = nullptr;

private:
    std::string dir_;
};

}  // namespace qxmtest
