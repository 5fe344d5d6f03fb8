// The scheduler's exceptions: their texts, and an exception of a task that
// reaches the caller of `run` once the other workers have stopped.
#include <typeinfo>

#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

// One row of the misuse tables. MessagesOfMisuse calls the action on a fresh scheduler, while
// ParametersBelowOneAreRefused leaves it null and hands expectError its own lambda, because there
// the constructor itself has to throw.
struct ErrorCase {
    const char* name;
    std::function<void(ToyScheduler&)> action;
    // A pointer because type_info cannot be copied. The object that typeid names lives until the
    // program ends, so the pointer stays valid.
    const std::type_info* type;
    std::string text;
};

// A delay of 1 is the smallest the scheduler accepts; passing 0 builds the task that is refused.
Script plain(int64_t delay = 1) {
    Script s;
    s.delay = delay;
    return s;
}

// Adds a root task (id 0, waiting) and returns it.
ToyTask* addRoot(ToyScheduler& s) {
    // The raw pointer is taken before the move, since root is null afterwards. The scheduler owns
    // the task, so the pointer must not be used once the task may have been destroyed.
    auto root = makeTask(s, plain());
    ToyTask* raw = root.get();
    s.add_task(nullptr, std::move(root));
    return raw;
}

void expectError(const ErrorCase& c, const std::function<void()>& action) {
    try {
        action();
        ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const std::exception& e) {
        // typeid on the reference gives the dynamic type, so a derived exception does not pass: an
        // out_of_range fails a row that expects logic_error.
        EXPECT_EQ(typeid(e), *c.type) << c.name << ": " << e.what();
        // An empty text skips the comparison, as for bad_function_call, whose what() differs
        // between standard libraries.
        if (!c.text.empty()) {
            EXPECT_EQ(e.what(), c.text) << c.name;
        }
    }
}

TEST(Errors, MessagesOfMisuse) {
    const std::vector<ErrorCase> cases = {
        {"null task", [](ToyScheduler& s) { s.add_task(nullptr, nullptr); }, &typeid(std::invalid_argument),
         "Input task must not be 'nullptr'."},
        {"delay below 1",
         [](ToyScheduler& s) {
             // The root takes id 0, so the refused task is the "task 1" of the expected message.
             addRoot(s);
             s.add_task(nullptr, makeTask(s, plain(0)));
         },
         &typeid(std::invalid_argument),
         "A task can only target time stamps greater or equal to its starting time stamp + 1. Added task 1 targets "
         "its starting time stamp + 0."},
        {"father not running",
         [](ToyScheduler& s) { addRoot(s)->submit(makeTask(s, plain())); }, &typeid(std::invalid_argument),
         "The father of a task must be a currently running task. Task '0,0', id: '1'. Father: '0' id '0'."},
        {"target change below 1", [](ToyScheduler& s) { s.change_targeted_time_stamp(*addRoot(s), 0); },
         &typeid(std::invalid_argument),
         "A task can only change for a targeted time stamps greater or equal to its current targeted time stamp + 1. "
         "Task 0 changed its targeted time stamp to its current time stamp + 0."},
        {"lookup of a task that is not running", [](ToyScheduler& s) { s.get_task_position(*addRoot(s)); },
         &typeid(std::invalid_argument),
         "'get_running_task_data' called for task with id '0' and string id '0' which is not running."},
        {"lookup of a task that is not waiting",
         [](ToyScheduler& s) {
             // This task is never added, hence the id -1 and the empty string id in the message.
             auto t = makeTask(s, plain());
             s.get_not_yet_available_task_data(*t);
         },
         &typeid(std::invalid_argument),
         "'get_not_yet_available_task_data' called for task with id '-1' and string id '' which is not waiting."},
        {"stamp without data", [](ToyScheduler& s) { s.get_time_stamp_data(5); }, &typeid(std::out_of_range),
         "'get_time_stamp_data' called for time stamp '5' but doesn't contain it."},
        {"status lines before the run", [](ToyScheduler& s) { s.AbstractMachineGlobalData::report_status(); },
         &typeid(std::out_of_range), "'get_time_stamp_data' called for time stamp '-1' but doesn't contain it."},
        {"predecessor added after submission",
         [](ToyScheduler& s) {
             ToyTask* root = addRoot(s);
             auto other = makeTask(s, plain());
             root->add_predecessor(*other);
         },
         &typeid(std::logic_error),
         "A predecessor can only be added to a task that is not yet submitted. Task '0', id: '0'."},
        {"empty publishing function",
         [](ToyScheduler& s) {
             Script r = plain();
             // The braces make an empty std::function, and calling it throws bad_function_call.
             // The call sits in a body because it needs a running task; the exception then leaves
             // through runScript.
             r.body = [&s](AbstractTask& t) { s.apply_to_targeted_time_stamp_data(t, {}); };
             runScript(s, r);
         },
         &typeid(std::bad_function_call), ""},
        {"null successor",
         [](ToyScheduler& s) {
             Script r = plain();
             r.body = [](AbstractTask& t) { static_cast<ToyTask&>(t).add_null_successor(); };
             runScript(s, r);
         },
         &typeid(std::logic_error), "A task successor cannot be 'nullptr'."},
    };
    for (const ErrorCase& c : cases) {
        // A new scheduler per row restarts the ids at 0, which the texts rely on, and drops tasks
        // that the previous row left waiting.
        ToyScheduler s(threads(1));
        expectError(c, [&] { c.action(s); });
    }
    EXPECT_EQ(ToyTask::live, 0);
}

TEST(Errors, ParametersBelowOneAreRefused) {
    const std::vector<ErrorCase> cases = {
        {"no thread", nullptr, &typeid(std::invalid_argument), "The number of threads must be at least 1, not 0."},
        {"no task per stamp", nullptr, &typeid(std::invalid_argument),
         "The number of tasks per time stamp must be at least 1, not 0."},
    };
    expectError(cases[0], [] { ToyScheduler s(threads(0)); });
    // The thread count is valid here, so that only the limit of tasks per stamp can be refused.
    expectError(cases[1], [] { ToyScheduler s(threads(2, 0)); });
}

class TaskFailure : public ::testing::TestWithParam<int64_t> {};

// Seven siblings sleep (polling the stop) while the fourth throws.
TEST_P(TaskFailure, ReachesTheCallerAfterTheOtherWorkersStopped) {
    Script root = plain();
    for (int i = 0; i < 8; ++i) {
        Script c = plain(2);
        if (i == 3) {
            c.body = [](AbstractTask&) {
                sleepRandomly(300);
                throw std::runtime_error("toy failure");
            };
        } else {
            c.body = [](AbstractTask& t) {
                // The bound of 30 rounds ends the body even if no stop is ever requested, so a
                // lost stop shows as a failed check and not as a hang.
                for (int k = 0; k < 30 && !t.get_machine_global_data()->stop_requested(); ++k) sleepRandomly(200);
            };
            // Children give the scheduler further work to drop when the failure arrives.
            c.children = {plain(), plain()};
        }
        root.children.push_back(c);
    }
    {
        ToyScheduler s(threads(GetParam()));
        // Starts at -1, so the comparison with 0 also fails if the catch block was never entered.
        int in_run_at_catch = -1;
        try {
            runScript(s, root);
            ADD_FAILURE() << "the failure must reach the caller";
        } catch (const std::runtime_error& e) {
            // Copied at once in the handler: a later read could miss a worker that was still busy
            // when run() threw.
            in_run_at_catch = ToyTask::in_run;
            EXPECT_STREQ(e.what(), "toy failure");
        }
        EXPECT_EQ(in_run_at_catch, 0) << "no task still runs when run() throws";
        EXPECT_TRUE(s.stop_requested());
        for (const RunRecord& r : s.runs_by_position()) {
            // The root has path "0" and its fourth child "0,3", the task that throws and so is
            // exempt. The other tasks that started must have run to their end.
            if (r.path != "0,3") {
                EXPECT_TRUE(s.has_finished(r.path)) << r.path;
            }
        }
    }
    EXPECT_EQ(ToyTask::live, 0) << "unstarted tasks and the failed one are destroyed with the scheduler";
}

INSTANTIATE_TEST_SUITE_P(Threads, TaskFailure, ::testing::Values(1, 4));

}  // namespace
}  // namespace tstest
