// The event passes of the frame update that the run puts together from the
// floors below it; Run_Update calls them in order.
#pragma once

// Begin step: the running sequences' own begin-step event, then the instances'.
void BeginStepPass();
// Step: the layer effects step, the sequences advance (their messages and
// moments run), the sequences' step event, the instances' step; the messages
// of sprites' own sequences passed meanwhile are sent after the instances'
// step.
void StepPass();
// End step: the running sequences' own end-step event, then the instances'.
void EndStepPass();
// The time sources advance by the frame's delta time (game time).
void TimeSourcePass();
