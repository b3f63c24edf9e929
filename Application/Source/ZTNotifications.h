#pragma once
// Names of the tagging application's notifications; the document is their object unless a
// line says otherwise. The two "Notficiation" names are spelled as the file list expects them.

// A tagger became edited, or its last edit was undone or saved.
inline constexpr const char* ZTFileEditedNotification = "File Edited Notficiation";
inline constexpr const char* ZTFileClearedNotification = "File Cleared Notficiation";

// Tag changes, with the new value in the user information.
inline constexpr const char* ZTFileNameChangedNotification = "FileName Changed Notification";
inline constexpr const char* ZTAuthorChangedNotification = "Author Changed Notification";
inline constexpr const char* ZTCopyrightChangedNotification = "Copyright Changed Notification";
inline constexpr const char* ZTCommentChangedNotification = "Comment Changed Notification";
inline constexpr const char* ZTKeyChangedNotification = "Key Changed Notification";
inline constexpr const char* ZTScaleChangedNotification = "Scale Changed Notification";
inline constexpr const char* ZTTimeSignatureChangedNotification = "Time Signature Changed Notification";
inline constexpr const char* ZTFileTypeChangedNotification = "FileType Changed Notification";
inline constexpr const char* ZTGenreChangedNotification = "Genre Changed Notification";
inline constexpr const char* ZTInstrumentChangedNotification = "Instrument Changed Notification";
inline constexpr const char* ZTStyleChangedNotification = "Style Changed Notification";
inline constexpr const char* ZTTransientDivisionChangedNotification = "Transient Division Changed Notification";
inline constexpr const char* ZTTransientDetectionChangedNotification = "Transient Detection Changed Notification";
inline constexpr const char* ZTNumberOfBeatsChangedNotification = "Number of Beats Changed Notification";

// Transient list changes.
inline constexpr const char* ZTTransientAddedNotification = "Transient Added Notification";
inline constexpr const char* ZTTransientRemovedNotification = "Transient Removed Notification";
inline constexpr const char* ZTTransientChangedNotification = "Transient Changed Notification";
inline constexpr const char* ZTReloadTransientsNotification = "Reload Transients Notification";
// Object: the tagger whose edited transients go to its parser.
inline constexpr const char* ZTUpdateEngineTransientsNotification = "Update Engine Transients Notification";

// A batch flag changed: "State" (bool) and "Tag" (int).
inline constexpr const char* ZTBatchSettingChangedNotification = "Batch Setting Changed Notification";

// Object: the application delegate; the preview stops before the program ends.
inline constexpr const char* ZTStopTransportNotification = "Stop Transport Notification";
