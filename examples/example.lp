\ A small product-mix model. Optimum: objective 36 at x = 2, y = 6.
Maximize
 profit: 3 x + 5 y
Subject To
 plant1: x <= 4
 plant2: 2 y <= 12
 plant3: 3 x + 2 y <= 18
Bounds
 x >= 0
 y >= 0
End
