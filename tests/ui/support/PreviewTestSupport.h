#pragma once

#include "Core/Object.h"
#include "ui/PreviewController.h"
#include "ui/testing/FakeUIEnvironment.h"
#include "ui/testing/SampleFiles.h"

#include <QLabel>
#include <QTest>

#include <memory>
#include <string>

/// A preview of a file of the given content in a window of its own, as the file browser makes it.
inline std::unique_ptr<PreviewController> makePreview(FakeUIEnvironment& environment, const std::string& name,
                                                      const Object& blob) {
    auto preview = std::make_unique<PreviewController>(environment.context());
    preview->filename = name;
    preview->blobID = blob.id;
    preview->resize(480, 360);
    preview->show();
    preview->load();
    return preview;
}

/// Waits until the preview shows what it loaded.
inline bool waitForContent(PreviewController& preview) {
    bool shown = false;
    QObject::connect(&preview, &PreviewController::contentShown, &preview, [&shown] { shown = true; });
    return QTest::qWaitFor([&] { return shown; }, 10000);
}

inline Object blobOf(const QByteArray& bytes) { return Object(ObjectType::blob, Bytes(bytes.begin(), bytes.end())); }
