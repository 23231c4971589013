// The properties scripts read and write on animation curves ("AnimationCurve"),
// their channels ("AnimationCurveChannel") and points ("CurvePoint"). Every
// write tells the channel's sample cache what it changed: "type",
// "iterations" and a whole "points" list empty it; a point's "posx" or
// "value" marks the point, which the next evaluation notices. Internal to
// the sequence floor: the class table of sequence_properties.cpp lists them.
#pragma once

struct AccessorTableRow;

extern const AccessorTableRow kCurveProperties[2];
extern const AccessorTableRow kCurveChannelProperties[4];
extern const AccessorTableRow kCurvePointProperties[2];
