// The orthophoto dialog over the fixture's project, with recording services, a folder of its
// own for the mosaic and the saved files, and the view's cloud and section lines.
#pragma once

#include "ortho/SaveOrthoTiff.h"

#include "OrthoFixture.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTypes.h"

namespace ortho_testing {

struct OrthoDialogFixture : OrthoFixture {
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    cloudio::CloudPtr cloud = std::make_shared<cloudio::Cloud>();
    C3DLines sec;

    OrthoDialogFixture()
    {
        RememberedOrthoValues() = OrthoRememberedValues();
        project.paths.mvsDir = dir.dir();
    }
    // As the view's command does it: lines, source, then the opening.
    void Open(CSaveOrthoTiff& dlg)
    {
        dlg.SetSectionLines(&sec, 0);
        dlg.SetSource(cloud, viewOffset, Document());
        dlg.OnInitDialog();
    }
    template <class T>
    static T* Child(CSaveOrthoTiff& dlg, const char* name)
    {
        T* child = dlg.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
};

}  // namespace ortho_testing
