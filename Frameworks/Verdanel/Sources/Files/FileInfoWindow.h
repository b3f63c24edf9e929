#pragma once
// The file information panel's window: the facts of one audio file in two columns of labelled
// fields, its hint icon, its location and its waveform, and a Close button. Escape closes it like
// the button. A thin view: FileInfoController decides every text.
#include <QDialog>
#include <QImage>

#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Verdanel/Files/FileInfoController.h"

class AudioSource;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class FileInfoWindow : public QDialog, public FileInfoView {
public:
    explicit FileInfoWindow(FileInfoController& controller, QWidget* parent = nullptr);
    ~FileInfoWindow() override;

    void showInformation(const LoopFileInformation& information, AudioSource& source) override;
    void runModal() override;
    void endModal() override;

    // The waveform picture of a source: its peaks in the waveform colour at the waveform opacity
    // over the unselected section colour; empty ground while the peaks are being made.
    static QImage waveformPicture(AudioSource& source, QSize size);
    // A text cut at its end to fit the width in the label's font.
    static QString truncatedToWidth(const QString& text, const QLabel& label);

    // For tests and the window program: a field by its name ("tempo", "key", ...).
    QLabel* field(const char* name) const;
    QLabel& hintImage() const { return *m_hint; }
    QLabel& waveform() const { return *m_waveform; }
    QPlainTextEdit& location() const { return *m_location; }
    QPushButton& closeButton() const { return *m_close; }

    // The cancel request (Escape) closes the panel like its button.
    void reject() override;

private:
    void drawWaveform();

    FileInfoController& m_controller;
    foundation::Ref<AudioSource> m_source;
    foundation::ObserverToken m_waveformObserver;
    QLabel* m_hint;
    QLabel* m_waveform;
    QPlainTextEdit* m_location;
    QPushButton* m_close;
    QString m_author;
    QString m_copyright;
};
