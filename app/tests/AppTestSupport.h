// A Qt core application for the app tests, made before the first test and
// released after the last, with the loop registry emptied before it goes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "OrvalenBase/CKQMessageLoop.h"

namespace app_test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The test files of one program share it: only the first makes the application.
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "app_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override
    {
        if (!m_app)
            return;
        OrvalenBase::CKQMessageLoopManager::GetInstance()->ClearAll();
        QCoreApplication::processEvents();
        m_app.reset();
    }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Runs the GUI thread's events until done() or the time is up. The limit only
// catches a hang: a loaded machine may be slow.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(300))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace app_test
