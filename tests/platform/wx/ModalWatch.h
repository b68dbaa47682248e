// Watches the modal boxes the toolkit shows (our dialogs and its native message boxes), so a
// test can see that "Out of limits !" is open without knowing how GTK draws it.
#pragma once

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <string>

class CModalWatch final : public wxModalDialogHook {
public:
    CModalWatch() { Register(); }
    ~CModalWatch() override { Unregister(); }

    bool MessageBoxOpen() const { return m_nMessageBoxesOpen > 0; }
    // The message box that is open (the last one shown), or null.
    wxDialog* MessageBox() const { return m_nMessageBoxesOpen > 0 ? m_pMessageBox : nullptr; }
    int MessageBoxesShown() const { return m_nMessageBoxesShown; }
    const std::string& LastMessage() const { return m_strLastMessage; }
    const std::string& LastCaption() const { return m_strLastCaption; }

protected:
    int Enter(wxDialog* pDialog) override
    {
        if (auto* pBox = dynamic_cast<wxMessageDialogBase*>(pDialog)) {
            ++m_nMessageBoxesOpen;
            ++m_nMessageBoxesShown;
            m_pMessageBox = pDialog;
            m_strLastMessage = pBox->GetMessage().utf8_string();
            m_strLastCaption = pBox->GetTitle().utf8_string();
        }
        return wxID_NONE;  // show it
    }
    void Exit(wxDialog* pDialog) override
    {
        if (dynamic_cast<wxMessageDialogBase*>(pDialog) && --m_nMessageBoxesOpen == 0)
            m_pMessageBox = nullptr;
    }

private:
    wxDialog* m_pMessageBox = nullptr;
    int m_nMessageBoxesOpen = 0;
    int m_nMessageBoxesShown = 0;
    std::string m_strLastMessage;
    std::string m_strLastCaption;
};
