#pragma once
// What a control tells its listeners. A value message has the control's id as
// kind, the element key as id and the new position as value; gesture messages
// have a negative kind, the control's id as id and the element key as value.

struct GMessage {
    enum : long {
        kGestureBegin = -12, // the user takes hold of a value
        kGestureEnd = -13, // and lets go
        kStepBegin = -14, // a single step (wheel, keyboard, reset to default) starts
        kStepEnd = -15, // and ends
    };

    long kind = 0;
    long id = 0;
    long value = 0;
    float fvalue = 0.0f;
    bool flag = false;
};
