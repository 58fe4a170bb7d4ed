// The section values the program remembers for the rest of a run (never written to disk).
// The section dialog starts from them and stores them when closed; every section collection
// made for the dialog or the view stores its tolerance and sampling here, and the ground-line
// fit reads the sampling from here. The orthophoto's cross lines leave them untouched.
#pragma once

struct SectionValues {
    double tolerance = 0.05;
    int sampling = 20;
    double pitch = 2.0;
    double rightArm = 10.0;
    double leftArm = 10.0;
    int separate = 0;
    int direction = 0;
};

// The one application-wide set. UI thread only.
SectionValues& RememberedSectionValues();

// The application-wide cross-section flag: 1 while the section line is a series of cross
// sections ("multisec"), 0 for one section ("sec"). Set when a view tool is switched on and
// when the section dialog is opened; read by the dialog, its exports and the orthophoto.
int& MultiSectionFlag();
