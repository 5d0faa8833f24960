#include "views/buttons/OptoPage.h"

#include "core/System.h"
#include "views/buttons/ButtonsCheckGrid.h"
#include "views/buttons/ButtonsOperationBox.h"
#include "views/buttons/ButtonsStore.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace ButtonsOperations;

OptoPage::OptoPage(ButtonsStore& store, QComboBox* channelList, const bool& refreshing, QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_editor(store),
      m_channels(channelList),
      m_refreshing(refreshing),
      m_options(new ButtonsOperationBox(QStringLiteral("frOptoButType"), QStringLiteral("optOptoType"))),
      m_frame(new ButtonsCheckGrid(QStringLiteral("frOptoStations"), QStringLiteral("ckOptoStationSel"),
                                   m_options, this))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(m_frame);
    connect(m_frame, &ButtonsCheckGrid::positionToggled, this, &OptoPage::onPosition);
    connect(m_options, &ButtonsOperationBox::chosen, this, &OptoPage::onOperation);
    connect(m_channels, &QComboBox::currentIndexChanged, this, &OptoPage::onChannel);
}

void OptoPage::updateOptoSelections()
{
    m_frame->setStates(m_editor.stations(), m_store.system().m.ChkBoxCount);
}

void OptoPage::updateOptoOptionButtons()
{
    const int c = m_editor.type();
    if (m_options->select(c)) return;
    // No option for this code: the page reads as for an inactive opto (a
    // frame disabled when the view opened keeps its caption).
    if (m_frame->isEnabled()) m_frame->setTitle(optoFrameCaption(c));
    updateOptoCheckboxLabels();
}

void OptoPage::updateOptoCheckboxLabels()
{
    m_frame->setCaptions(
        m_store.captions(boxCaptions(m_editor.type()), ButtonsCheckGrid::kBoxes, QStringLiteral("Chan ")));
}

void OptoPage::updateOptoChannelList()
{
    const QStringList entries =
        m_store.captions(optoChannelEntries(m_editor.type()), 64, QStringLiteral("Channel "));
    {
        // Emptying and filling the list is no choice of a channel.
        const QSignalBlocker quiet(m_channels);
        m_channels->clear();
        m_channels->addItems(entries);
        m_channels->setCurrentIndex(-1);
    }
    selectStoredChannel();
}

void OptoPage::selectStoredChannel()
{
    // A stored channel outside 1..64 has no entry: the list shows no
    // selection and nothing is stored until a channel is chosen.
    const int ch = m_editor.channel();
    if (ch >= 1 && ch <= m_channels->count()) m_channels->setCurrentIndex(ch - 1);
}

void OptoPage::captionFrameAtOpen()
{
    const int c = m_editor.type();
    if (isKnown(c)) {
        m_frame->setTitle(optoFrameCaption(c));
    } else {
        m_frame->setTitle(optoFrameCaption(kTalk));
        m_frame->setEnabled(false);
    }
}

void OptoPage::onPosition(int k, bool on)
{
    if (m_refreshing) return;
    // The page keeps showing the old operation until the station is shown
    // again or an operation is chosen.
    if (!m_editor.setPosition(k, on)) m_frame->restore(k, !on);
}

void OptoPage::onOperation(int c)
{
    if (m_refreshing) return;
    if (!m_editor.chooseOperation(c)) {
        m_options->restore(m_editor.type());
        return;
    }
    m_frame->setTitle(optoFrameCaption(c));
    updateOptoCheckboxLabels();
    updateOptoChannelList();
}

void OptoPage::onChannel(int index)
{
    if (m_refreshing || index < 0) return;
    if (m_editor.setChannel(index + 1)) return;
    const QSignalBlocker quiet(m_channels);
    m_channels->setCurrentIndex(-1);
    selectStoredChannel();
}
