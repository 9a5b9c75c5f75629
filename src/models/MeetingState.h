#pragma once

/// The phase of a meeting, in this order; `idle` is the initial state.
enum class MeetingState { idle, recording, paused, summarizing, completed };
