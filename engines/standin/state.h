// The stand-in engine's views, call log and scripted answers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/wke.h"
#include "engines/common/utf.h"
#include "engines/common/view_state.h"

namespace standin {

using engines::EventIndex;
using engines::kEventCount;
using engines::kEvents;
using engines::Subscription;
using engines::Utf16ToUtf8;
using engines::Utf8ToUtf16;

// The stand-in keeps nothing of a view beyond what every engine keeps.
using View = engines::ViewState;

View* Find(wkeWebView view);
wkeWebView Create();
void Destroy(wkeWebView view);
int ViewCount();

extern bool g_initialized;

// Scripted answers.
const std::string* Answer(const char* function);
void SetAnswer(const char* function, const char* value);
void ClearAnswers();
bool AnswerFlag(const char* function);
int AnswerInt(const char* function, int otherwise);

// The call log.
void Record(std::string entry);
void SetLogging(bool enabled);
bool Logging();
const std::vector<std::string>& Log();
void ClearLog();

}  // namespace standin
