#pragma once

#include "Components/Card.h"

#include <QtGlobal>

#include <array>
#include <string>
#include <string_view>
#include <vector>

class AppModel;
class Eyebrow;
class QComboBox;
class QLabel;

// The resize task's one option, the longest side in pixels, as a picker of four sizes. A value the model
// holds that is none of them (a size suggested by discovery) is offered first as its own entry.
class ResizeOptionCard : public Card
{
    Q_OBJECT

public:
    struct Preset
    {
        qint64 value;
        std::string_view label;
    };
    static constexpr std::array<Preset, 4> presets{{
        {800, "800 px · compact"},
        {1600, "1,600 px · everyday"},
        {2400, "2,400 px · detailed"},
        {4096, "4,096 px · large"},
    }};

    struct Choice
    {
        qint64 value;
        // English.
        std::string label;

        bool operator==(const Choice&) const = default;
    };

    explicit ResizeOptionCard(AppModel& model, QWidget* parent = nullptr);

    void sync();

    // The picker's entries, in order, for a longest side of `current`.
    static std::vector<Choice> choices(qint64 current);

private:
    QString text(std::string_view english) const;

    AppModel& m_model;
    Eyebrow* m_heading;
    QLabel* m_label;
    QComboBox* m_edge;
    QLabel* m_note;
};
