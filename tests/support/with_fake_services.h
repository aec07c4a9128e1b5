// tests/support/with_fake_services.h - WithFakeServices<Base>: a fixture with
// one fake services server for the whole suite, reset before each test.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_services.h"

namespace qv::test {

template <typename Base = ::testing::Test>
class WithFakeServices : public Base {
protected:
    static void SetUpTestSuite() { fake_ = new FakeServices; }
    static void TearDownTestSuite() {
        delete fake_;
        fake_ = nullptr;
    }
    void SetUp() override {
        Base::SetUp();
        fake_->Reset();
    }

    // Arms one fault (path, then...) of the fake's "fault" command.
    void Fault(const nlohmann::json& fault) {
        nlohmann::json command = fault;
        command["cmd"] = "fault";
        fake_->Call(command);
    }

    static inline FakeServices* fake_ = nullptr;
};

}  // namespace qv::test
