// The hover animation helper of the button and radio box: one animation at a time,
// superseded ones deleted, none outliving the widget.
#include <gtest/gtest.h>

#include <QWidget>

#include "CKQOpacityAnimation.h"
#include "KQDialogTestSupport.h"

namespace {

class CFadingWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float picTransparence READ GetPicTransparence WRITE SetPicTransparence)
public:
    float GetPicTransparence() const { return m_f; }
    void SetPicTransparence(float f)
    {
        m_f = f;
        m_min = std::min(m_min, f);
    }
    float m_f = 1.0f;
    float m_min = 1.0f;
};

TEST(KQOpacityAnimation, SupersededAnimationsAreDeletedAndTheCurrentSurvives)
{
    kqTestApp();
    auto* w = new CFadingWidget;
    CKQOpacityAnimation anim(w);
    ASSERT_TRUE(anim.Start(true));
    QPointer<QPropertyAnimation> first = anim.Current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent(), w);
    ASSERT_TRUE(anim.Start(true));
    QPointer<QPropertyAnimation> second = anim.Current();
    EXPECT_FALSE(first);   // the replaced one is gone at once
    ASSERT_TRUE(second);
    EXPECT_EQ(second->state(), QAbstractAnimation::Running);
    // Running on a disabled widget: no new animation.
    EXPECT_FALSE(anim.Start(false));
    EXPECT_EQ(anim.Current(), second.data());

    ASSERT_TRUE(kqWaitFor([&] { return !second; }, 3000));   // finished: deleted itself
    EXPECT_EQ(anim.Current(), nullptr);
    EXPECT_LT(w->m_min, 0.75f);
    EXPECT_NEAR(w->m_f, 1.0f, 1e-3);

    // A running animation goes with its widget.
    ASSERT_TRUE(anim.Start(true));
    QPointer<QPropertyAnimation> third = anim.Current();
    delete w;
    EXPECT_FALSE(third);
    EXPECT_EQ(anim.Current(), nullptr);
}

}  // namespace

#include "KQOpacityAnimation_test.moc"
