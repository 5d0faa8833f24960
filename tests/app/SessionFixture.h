#pragma once

#include "Bytes.h"
#include "serial/DownloadSession.h"
#include "serial/RetrieveSession.h"
#include "serial/SwitcherLink.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The sessions take the serial side's reports from System::live themselves.
using SessionUi = RecordingUi;

// A new database in a temporary program folder with the counts start-up
// sets, a fake port (open) and the real link on it.
class SessionTest : public ::testing::Test, protected BasicTestSystem<SessionUi> {
protected:
    void SetUp() override
    {
        sys.m.ComPort = 1;
        ASSERT_TRUE(opened);
        sys.m.DownloadInterval = 50;
        ASSERT_TRUE(port.isOpen());
        link = std::make_unique<SwitcherLink>(sys);
    }

    // The type byte of every frame written since the last take (frames end
    // in 0xFF; single request bytes count as frames of their own).
    std::vector<int> writtenFrameTypes()
    {
        const auto single = [](uint8_t b) { return b == 0xE4 || b == 0xE5 || b == 0xE7 || b == 0xED; };
        std::vector<int> types;
        bool atStart = true;
        for (char c : port.takeWritten()) {
            const auto b = static_cast<uint8_t>(c);
            if (atStart) {
                types.push_back(b);
                atStart = single(b);
            } else if (b == 0xFF) {
                atStart = true;
            }
        }
        return types;
    }

    std::unique_ptr<SwitcherLink> link;
};
