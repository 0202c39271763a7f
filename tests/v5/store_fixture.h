// Test pieces for the storage, property-file, container, bag and standard-input units: the
// module of V5Module with these units registered too, a temporary folder, and creation by
// class id.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/tempfolder.h"
#include "v5/core/v5hash.h"
#include "v5/core/v5objhash.h"
#include "v5/core/v5property.h"
#include "v5/core/v5stdin.h"
#include "v5/core/v5storage.h"
#include "v5_fixture.h"

class V5StoreModule : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    IVxCOM* com = V5GetCOM();
    for (auto* unit : {V5RegisterStandardInput, V5RegisterProp, V5RegisterCOMHash,
                       V5RegisterCOMArray, V5RegisterInt, V5RegisterReal, V5RegisterString,
                       V5RegisterPointer, V5RegisterObjHash, V5RegisterStorage})
      ASSERT_EQ(unit(com), 0);
  }

  template <class T>
  T* Create(const V5GUID& cls, const V5GUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(V5CreateInstance(cls, nullptr, 0, iid, &out), 0);
    return static_cast<T*>(out);
  }
};
