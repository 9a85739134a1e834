#pragma once

#include "device/UIViewController.h"

// Holds the engine's view: turns only to landscape before 6.0, to all but upside down
// from 6.0 on, and tells the engine the view's size after a turn.
class RootViewController : public UIViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation interfaceOrientation) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotate() override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation fromInterfaceOrientation) override;
    bool prefersStatusBarHidden() override;
    void didReceiveMemoryWarning() override;
    void viewDidUnload() override;
};
