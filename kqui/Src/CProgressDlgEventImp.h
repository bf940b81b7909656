// CProgressDlgEventImp: the sink of a small modal waiting dialog that shows an animation
// from the skin folder until a user message with id 2 (KQ_PostMessage from any thread,
// or KQ_SendMessage) closes it. Whoever creates the dialog for this sink hands it over
// with SetDialog. The label and the movie are made on the first modal run and kept.
#pragma once

#include <string>

#include <QLabel>
#include <QPointer>

#include "KQInterfaces.h"

class QMovie;

class CProgressDlgEventImp : public IKQDialogEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    // The animation file (relative to the skin folder) and its size.
    CProgressDlgEventImp(const wchar_t* pFileName, int nWidth, int nHeight);
    ~CProgressDlgEventImp() override;

    void SetDialog(CKQDialog* pDialog) { m_pDialog = pDialog; }
    CKQDialog* GetDialog() const { return m_pDialog; }
    QLabel* GetLabel() const { return m_pLabel.data(); }
    QMovie* GetMovie() const { return m_pMovie; }

    // true (modeless Create): nothing. false (before the modal run): the label centred in
    // the 100 x 100 dialog, the movie started, the dialog placed and centred.
    int Dlg_OnInitDialog(bool bFirst) override;

    // User message 2: closes the dialog.
    void OnCloseMessage(void* pData, int nID);

private:
    CKQDialog* m_pDialog;
    // The label is a child of the dialog and goes with it; a sink used again with a new
    // dialog builds a new one.
    QPointer<QLabel> m_pLabel;
    std::wstring m_strFileName;
    int m_nWidth;
    int m_nHeight;
    QMovie* m_pMovie;
};
